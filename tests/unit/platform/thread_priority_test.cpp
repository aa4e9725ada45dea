#include "platform/thread_priority.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <thread>

namespace mendlet {
namespace {

int NiceOfThisThread() { return ::getpriority(PRIO_PROCESS, static_cast<id_t>(::gettid())); }

// The build lowers the workers that only fill idle cores; the thread that called it, and the
// others, must keep their priority, and a thread the worker starts must take the lowered one.
TEST(ThreadPriority, LowersTheCallingThreadAndWhatItStarts) {
    const int before = NiceOfThisThread();
    int lowered = 0, started = 0;
    std::thread worker([&] {
        LowerThreadPriority();
        lowered = NiceOfThisThread();
        std::thread([&] { started = NiceOfThisThread(); }).join();
    });
    worker.join();
    EXPECT_EQ(lowered, 19);
    EXPECT_EQ(started, 19);
    EXPECT_EQ(NiceOfThisThread(), before);
}

}  // namespace
}  // namespace mendlet
