// What listing every file of the new version costs mendlet-pack's comparing of files with the
// discs, on a real game (bench/pack_game.sh lays one out in build/pack_game/game):
//
//   plan_bench GAME [rounds=5] [threads=0: one per core]
//
// GAME holds new/, disc1/ and disc2/. Each round, taken in turn: the comparing alone, as before
// the "game" entries; the comparing that hashes each file while it compares (what a build does
// now); and the comparing followed by hashing the unchanged files in a second read on as many
// threads (the other way to get their hashes). Prints each round and the medians. Figures mean
// something only from a release build without sanitizers.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "pack/game_list.h"
#include "pack/plan.h"
#include "pack/scheduling.h"

namespace fs = std::filesystem;
using namespace mendlet::pack;

namespace {

double Seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

bool Plan(const PackInputs& inputs, unsigned threads, std::vector<GameFile>* game, std::vector<BasePlan>& plan) {
    std::string error;
    if (!PlanMedium(inputs, plan, error, {}, threads, game)) {
        std::fprintf(stderr, "plan_bench: %s\n", error.c_str());
        return false;
    }
    return true;
}

// The unchanged files hashed in a second read, shared out among the threads.
bool HashUnchanged(const std::vector<GameFile>& game, const BasePlan& plan, unsigned threads) {
    const std::set<std::string> names(plan.Unchanged.begin(), plan.Unchanged.end());
    std::vector<const GameFile*> unchanged;
    for (const GameFile& file : game)
        if (names.count(file.Name)) unchanged.push_back(&file);
    std::atomic<size_t> next{0};
    std::atomic<bool> failed{false};
    const auto body = [&] {
        for (size_t i; (i = next++) < unchanged.size();) {
            std::string hex, error;
            if (!PieceHashOfFile(unchanged[i]->Path, hex, error)) failed = true;
        }
    };
    std::vector<std::thread> pool = StartThreads(threads - 1, body);
    body();
    for (std::thread& thread : pool) thread.join();
    return !failed;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: plan_bench GAME [rounds=5] [threads=0]\n");
        return 2;
    }
    const fs::path root = argv[1];
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 5;
    unsigned threads = argc > 3 ? static_cast<unsigned>(std::atoi(argv[3])) : 0;
    if (threads == 0) threads = std::max(1u, std::thread::hardware_concurrency());
    const PackInputs inputs{root / "new", {{"1.0", root / "disc1", root / "disc2"}}};

    // Once ahead, so that every round reads from the page cache alike.
    std::vector<BasePlan> plan;
    std::vector<GameFile> game;
    if (!Plan(inputs, threads, &game, plan)) return 1;
    uint64_t bytes = 0, unchangedBytes = 0;
    for (const GameFile& file : game) {
        bytes += file.Size;
        if (!file.PieceHash.empty()) unchangedBytes += file.Size;
    }
    std::printf("%zu files, %.0f MB; unchanged %zu, %.0f MB; changed %zu; %u threads\n", game.size(), static_cast<double>(bytes) / 1e6,
                plan[0].Unchanged.size(), static_cast<double>(unchangedBytes) / 1e6, plan[0].Changes.size(), threads);
    std::printf("%-6s %14s %20s %26s\n", "round", "compare (s)", "compare, hashing (s)", "compare, then hash again (s)");
    std::vector<double> alone, hashing, after;
    for (int round = 1; round <= rounds; ++round) {
        auto start = std::chrono::steady_clock::now();
        if (!Plan(inputs, threads, nullptr, plan)) return 1;
        alone.push_back(Seconds(start));

        start = std::chrono::steady_clock::now();
        if (!Plan(inputs, threads, &game, plan)) return 1;
        hashing.push_back(Seconds(start));

        start = std::chrono::steady_clock::now();
        if (!Plan(inputs, threads, nullptr, plan) || !HashUnchanged(game, plan[0], threads)) return 1;
        after.push_back(Seconds(start));
        std::printf("%-6d %14.3f %20.3f %26.3f\n", round, alone.back(), hashing.back(), after.back());
    }
    std::printf("%-6s %14.3f %20.3f %26.3f\n", "median", Median(alone), Median(hashing), Median(after));
    return 0;
}
