#include "pack/scheduling.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <new>
#include <numeric>

#include "platform/thread_priority.h"

namespace mendlet::pack {

void RunOnThreads(size_t count, const std::function<void()>& work, const std::function<void()>& poll) {
    if (count <= 1) {
        work();
        return;
    }
    // Counted as running before they start, as one may end before the next starts.
    std::atomic<int64_t> running{static_cast<int64_t>(count)};
    const auto counted = [&] {
        work();
        --running;
    };
    std::vector<std::thread> pool = StartThreads(count, counted);
    running -= static_cast<int64_t>(count - pool.size());
    if (pool.empty()) {
        ++running;
        counted();
    }
    while (running > 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        poll();
    }
    for (std::thread& thread : pool) thread.join();
}

void Workshop::Fail(Outcome outcome, const std::string& error) {
    std::lock_guard lock(mutex_);
    if (failed_.load()) return;
    outcome_ = outcome, error_ = error;
    failed_ = true;
}

Outcome Workshop::Result(std::string& error) const {
    if (failed_.load()) {
        error = error_;
        return outcome_;
    }
    if (stop_ && stop_->load()) {
        error = "stopped; the half-built medium was removed";
        return Outcome::Stopped;
    }
    return Outcome::Ok;
}

void Workshop::Advance(uint64_t bytes, const std::string& name, bool finished) {
    std::lock_guard lock(mutex_);
    bytesDone_ += bytes;
    if (finished) ++filesDone_;
    if (progress_) progress_(filesDone_, files_, bytesDone_, bytes_, name);
}

// The tasks run the largest first. Once the largest tasks have a thread each, the others run at
// the least priority: a large file leaves cores idle while it is indexed alone, and while its
// last streams are packed and it is verified, and the smaller files fill them instead of slowing
// it down. A task larger than the budget runs alone.
void RunTasks(const std::vector<uint64_t>& memory, unsigned threads, uint64_t budget, Workshop& shop,
              const std::function<Outcome(size_t task, std::string& error)>& run) {
    std::vector<size_t> order(memory.size());
    std::iota(order.begin(), order.end(), size_t{0});
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return memory[a] > memory[b]; });
    std::mutex mutex;
    std::condition_variable changed;
    size_t next = 0;
    uint64_t inFlight = 0;
    // own: a thread of its own, which may lower its priority for good.
    const auto worker = [&](bool own) {
        bool lowered = false;
        for (;;) {
            size_t place;
            {
                std::unique_lock lock(mutex);
                // Waits time out now and then: a stop request comes from a signal handler,
                // which cannot notify.
                while (!shop.Stopping() && next < order.size() && inFlight > 0 &&
                       inFlight + memory[order[next]] > budget)
                    changed.wait_for(lock, std::chrono::milliseconds(100));
                if (shop.Stopping() || next == order.size()) return;
                place = next++;
                inFlight += memory[order[place]];
            }
            if (own && !lowered && place >= threads) {
                LowerThreadPriority();
                lowered = true;
            }
            const size_t t = order[place];
            std::string error;
            Outcome outcome;
            try {
                outcome = run(t, error);
            } catch (const std::bad_alloc&) {
                outcome = Outcome::Failed, error = "out of memory";
            } catch (const std::exception& e) {
                outcome = Outcome::Failed, error = e.what();
            }
            if (outcome != Outcome::Ok && outcome != Outcome::Stopped) shop.Fail(outcome, error);
            {
                std::lock_guard lock(mutex);
                inFlight -= memory[t];
            }
            changed.notify_all();
        }
    };
    // With one thread, the tasks run on this one, in turn.
    const size_t workers = std::min<size_t>(threads, order.size());
    std::vector<std::thread> pool;
    if (workers > 1) pool = StartThreads(workers, [&] { worker(true); });
    if (pool.empty()) worker(false);
    for (std::thread& thread : pool) thread.join();
}

}  // namespace mendlet::pack
