#pragma once
// How a build shares its work among threads: starting them, the workshop that every worker
// reports to, the runner of the build's tasks within a memory budget, and the loop of threads
// that scan one large file's windows.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "pack/outcome.h"

namespace mendlet::pack {

// Starts up to count threads running body: fewer when the system has no more to give, and then
// the threads started (or the caller, with none) take on the work of those missing.
template <typename Body>
std::vector<std::thread> StartThreads(size_t count, const Body& body) {
    std::vector<std::thread> threads;
    threads.reserve(count);  // no reallocation once a thread runs
    try {
        while (threads.size() < count) threads.emplace_back(body);
    } catch (const std::system_error&) {
    }
    return threads;
}

// Runs work on count threads at once, or on this thread when count is 1 or no thread can be had.
// While the threads run, this one calls poll every 50 ms: work run here polls itself, if at all.
// work must not throw.
void RunOnThreads(size_t count, const std::function<void()>& work, const std::function<void()>& poll);

// Called after each file and inside large ones with the files and the new bytes done so far
// and in all, and the file at work.
using BuildProgress = std::function<void(size_t filesDone, size_t files, uint64_t bytesDone, uint64_t bytes,
                                         const std::string& name)>;

// The shared state of one build's workers: progress, the first failure, and the stop request.
class Workshop {
public:
    // Either may be empty; stop is set from a signal handler.
    Workshop(const BuildProgress& progress, const std::atomic<bool>* stop, size_t files, uint64_t bytes)
        : progress_(progress), stop_(stop), files_(files), bytes_(bytes) {}

    bool Stopping() const { return failed_.load() || (stop_ && stop_->load()); }

    // The first failure is the build's; later ones are its consequences.
    void Fail(Outcome outcome, const std::string& error);
    Outcome Result(std::string& error) const;

    // bytes more of the new files are done; a whole file when finished.
    void Advance(uint64_t bytes, const std::string& name, bool finished);

private:
    const BuildProgress& progress_;
    const std::atomic<bool>* stop_;
    std::mutex mutex_;
    std::atomic<bool> failed_{false};
    Outcome outcome_ = Outcome::Ok;
    std::string error_;
    size_t files_, filesDone_ = 0;
    uint64_t bytes_, bytesDone_ = 0;
};

// Runs the tasks, each estimated to need memory[t] bytes at its peak, with run(t, error); a task
// that fails tells the workshop, which stops the rest. At most threads run at once, and only
// while their memory fits budget.
void RunTasks(const std::vector<uint64_t>& memory, unsigned threads, uint64_t budget, Workshop& shop,
              const std::function<Outcome(size_t task, std::string& error)>& run);

}  // namespace mendlet::pack
