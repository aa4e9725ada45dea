// show and the engine over the same PAD files: the second form's fixtures, each with what both
// must say of it, and every PAD file the engine applies (the demo's medium in both forms, checked
// by the engine; the real pairs' once bench/pack_bench.sh has applied them), which show must
// read as sound.

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "apply/pad_apply.h"
#include "format/pad_format.h"
#include "pack/check.h"
#include "pack/show.h"
#include "platform/memory_stream.h"

namespace mendlet::pack {
namespace {

namespace fs = std::filesystem;

std::vector<uint8_t> ReadBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

std::string ReadText(const fs::path& path) {
    const std::vector<uint8_t> bytes = ReadBytes(path);
    return {bytes.begin(), bytes.end()};
}

struct Applied {
    PadOutcome outcome = PadOutcome::Done;
    std::vector<uint8_t> bytes;
    uint32_t targetSize = 0;
};

// The engine's core over the file and its old copy; kind A reads none.
Applied ApplyFile(const fs::path& pad, const std::vector<uint8_t>& old) {
    Applied a;
    MemoryStream padStream(ReadBytes(pad)), source(old), target;
    PadHeader header;
    if (ReadPadHeaderFields(padStream, header) == PadRead::Ok) a.targetSize = header.TargetSize;
    padStream.SeekFromStart(0);
    a.outcome = ApplyPadStream(padStream, header.Kind == kKindAll ? nullptr : &source, target, nullptr);
    a.bytes = target.Take();
    return a;
}

std::string Joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += line + "\n";
    return text;
}

TEST(Form2Pads, EngineAndShowSayTheSame) {
    const fs::path folder = fs::path(MENDLET_FIXTURES) / "form2_pads";
    const std::string old = "0123456789ABCDEFGHIJ";
    struct Want {
        PadOutcome engine;
        const char* show;  // after "damaged: "; null when show finds nothing wrong
    };
    const std::map<std::string, Want> wanted = {
        {"golden_runs_and_carries.pad", {PadOutcome::Done, nullptr}},
        {"golden_kind_a.pad", {PadOutcome::Done, nullptr}},
        {"golden_empty.pad", {PadOutcome::Done, nullptr}},
        {"cut_inside_sizes.pad", {PadOutcome::PadDamaged, "the file ends inside the sizes of its streams"}},
        {"sizes_past_the_end.pad",
         {PadOutcome::PadDamaged, "its streams' sizes (18, 13, 13, 14, 14 bytes) do not add up to the 71 bytes after them"}},
        {"frame_cut_short.pad", {PadOutcome::PadDamaged, "its extra bytes are no whole zstd stream"}},
        {"frame_content_size_wrong.pad", {PadOutcome::PadDamaged, "its controls are no whole zstd stream"}},
        {"window_over_bound.pad", {PadOutcome::PadDamaged, "its extra bytes are no whole zstd stream"}},
        {"number_over_64_bits.pad", {PadOutcome::PadDamaged, "record 1 is damaged: a number over 64 bits"}},
        {"controls_cut_inside_record.pad", {PadOutcome::PadDamaged, "its controls end inside record 1"}},
        {"step_inside_run.pad",
         {PadOutcome::PadDamaged, "pair 2 of its differences is damaged: a step shorter than the run before it"}},
        {"runs_without_zeros.pad", {PadOutcome::PadDamaged, "its zeros and runs end apart, after pair 4"}},
        {"run_bytes_short.pad", {PadOutcome::PadDamaged, "its runs name 5 bytes, the stream holds 4"}},
        {"range_before_start.pad", {PadOutcome::PadDamaged, "record 1 is damaged: a range before the old copy's start"}},
        // show does not see the disc: only the engine finds the old copy too short.
        {"source_range_past_end.pad", {PadOutcome::SourceShort, nullptr}},
        {"difference_bytes_short.pad",
         {PadOutcome::PadDamaged, "the records take 18 difference bytes, the stream holds 14"}},
        {"extra_byte_left.pad", {PadOutcome::PadDamaged, "the records carry 4 extra bytes, the stream holds 5"}},
        {"target_size_above.pad", {PadOutcome::PadDamaged, "the records produce 22 bytes, TargetSize says 23"}},
    };
    size_t swept = 0;
    for (const auto& entry : fs::directory_iterator(folder)) {
        if (entry.path().extension() != ".pad") continue;
        const std::string name = entry.path().filename().string();
        SCOPED_TRACE(name);
        const auto want = wanted.find(name);
        ASSERT_NE(want, wanted.end()) << "a fixture without its expectations here and in the folder's README";
        ++swept;

        const Applied a = ApplyFile(entry.path(), std::vector<uint8_t>(old.begin(), old.end()));
        EXPECT_EQ(a.outcome, want->second.engine);
        EXPECT_LE(a.bytes.size(), a.targetSize) << "never more than TargetSize";

        std::vector<std::string> lines;
        std::string error;
        const Outcome shown = DescribePad(entry.path(), lines, error);
        ASSERT_FALSE(lines.empty());
        if (want->second.show) {
            EXPECT_EQ(shown, Outcome::Mismatch);
            EXPECT_EQ(lines.back(), std::string("damaged: ") + want->second.show);
        } else {
            EXPECT_EQ(shown, Outcome::Ok) << lines.back();
        }
        if (name.starts_with("golden_")) {
            fs::path beside = entry.path();
            EXPECT_EQ(a.bytes, ReadBytes(beside.replace_extension(".new")));
            EXPECT_EQ(Joined(lines), ReadText(beside.replace_extension(".show")));
        }
    }
    EXPECT_EQ(swept, wanted.size());
}

// Whatever a changed or cut byte of the body does, show calls the file sound exactly when the
// engine applies it (unless the engine stops at the old copy's end, which show cannot see).
TEST(Form2Pads, EngineAndShowAgreeOnEveryChangedByte) {
    const std::string old = "0123456789ABCDEFGHIJ";
    const fs::path changed = fs::temp_directory_path() / ("mendlet_form2_changed_" + std::to_string(::getpid()) + ".pad");
    const size_t body = 20;  // after the header of "tamsel.exe"
    int applied = 0, refused = 0;
    for (const char* golden : {"golden_runs_and_carries.pad", "golden_kind_a.pad", "golden_empty.pad"}) {
        SCOPED_TRACE(golden);
        const std::vector<uint8_t> good = ReadBytes(fs::path(MENDLET_FIXTURES) / "form2_pads" / golden);
        std::vector<std::vector<uint8_t>> variants;
        for (size_t at = body; at < good.size(); ++at) {
            for (const uint8_t flip : {uint8_t{0x01}, uint8_t{0x80}, uint8_t{0xFF}}) {
                variants.push_back(good);
                variants.back()[at] ^= flip;
            }
            variants.emplace_back(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(at));
        }
        for (const std::vector<uint8_t>& bytes : variants) {
            std::ofstream(changed, std::ios::binary | std::ios::trunc)
                .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
            const Applied a = ApplyFile(changed, std::vector<uint8_t>(old.begin(), old.end()));
            if (a.outcome == PadOutcome::SourceShort) continue;
            std::vector<std::string> lines;
            std::string error;
            const Outcome shown = DescribePad(changed, lines, error);
            const auto at = std::mismatch(bytes.begin(), bytes.end(), good.begin(), good.end()).first - bytes.begin();
            EXPECT_EQ(shown == Outcome::Ok, a.outcome == PadOutcome::Done)
                << "byte " << at << " of " << bytes.size() << ": the engine says " << static_cast<int>(a.outcome)
                << ", show " << (lines.empty() ? error : lines.back());
            (a.outcome == PadOutcome::Done ? applied : refused) += 1;
        }
    }
    fs::remove(changed);
    EXPECT_GT(refused, 500);
    EXPECT_GT(applied, 0);  // bytes the records copy or carry as they are
}

// Every PAD file of a medium, which the check applies with the engine, is sound to show too.
void ExpectShowReadsEveryPad(const fs::path& padFolder, size_t expected) {
    size_t shown = 0;
    for (const auto& entry : fs::directory_iterator(padFolder)) {
        SCOPED_TRACE(entry.path().string());
        std::vector<std::string> lines;
        std::string error;
        EXPECT_EQ(DescribePad(entry.path(), lines, error), Outcome::Ok) << (lines.empty() ? error : lines.back());
        ++shown;
    }
    EXPECT_EQ(shown, expected);
}

TEST(ShowReadsWhatTheEngineApplies, TheDemoMediumInBothForms) {
    const fs::path demo = fs::temp_directory_path() / ("mendlet_show_demo_" + std::to_string(::getpid()));
    for (const char* form : {"", " --pad-format 1"}) {
        SCOPED_TRACE(*form ? "first form" : "second form");
        fs::remove_all(demo);
        const std::string command = std::string(MENDLET_MAKE_DEMO) + " '" + demo.string() + "'" + form + " >/dev/null 2>&1";
        ASSERT_EQ(std::system(command.c_str()), 0);
        std::ofstream(demo / "medium" / "mendlet.exe") << "MZ";
        std::vector<std::string> lines, problems;
        std::string error;
        const PackInputs inputs{demo / "expected", {{"1.0", demo / "disc1", demo / "disc2"}}};
        EXPECT_EQ(CheckMedium(demo / "medium", inputs, lines, problems, error), Outcome::Ok) << error << Joined(problems);
        ExpectShowReadsEveryPad(demo / "medium" / "data" / "CD_1.0", 10);
    }
    fs::remove_all(demo);
}

// The pairs of bench/real_pairs.sh, with the PAD files bench/pack_bench.sh leaves beside them
// ("pad", the second form, and "pad1"), once the engine has made the new file of each: the
// folder MENDLET_REAL_PAIRS names, build/real_pairs by default. Real updates are where show
// once called sound files damaged.
TEST(ShowReadsWhatTheEngineApplies, TheRealPairs) {
    const char* given = std::getenv("MENDLET_REAL_PAIRS");
    const fs::path folder = given ? fs::path(given) : fs::path(MENDLET_FIXTURES) / ".." / ".." / "build" / "real_pairs";
    size_t pads = 0;
    std::error_code ec;
    for (const auto& pair : fs::directory_iterator(folder, ec)) {
        for (const char* name : {"pad", "pad1"}) {
            const fs::path pad = pair.path() / name;
            if (!fs::exists(pad)) continue;
            SCOPED_TRACE(pad.string());
            ++pads;
            std::vector<std::string> lines;
            std::string error;
            EXPECT_EQ(DescribePad(pad, lines, error), Outcome::Ok) << (lines.empty() ? error : lines.back());
        }
    }
    if (pads == 0) GTEST_SKIP() << "no real pairs' PAD files in " << folder << " (bench/pack_bench.sh makes them)";
}

}  // namespace
}  // namespace mendlet::pack
