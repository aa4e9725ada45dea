#pragma once
// The tests' double of the system with the real clock, so that the progress display refreshes
// as often as it would in a run. A coarse one, as cheap to read as the tick count of Windows
// (which is as coarse).

#include <time.h>

#include <cstdint>

#include "support/fake_system.h"

namespace mendlet::bench {

class BenchSystem : public test::FakeSystem {
public:
    BenchSystem() { start_ = Milliseconds(); }
    uint32_t TickCount() override { return static_cast<uint32_t>(1 + Milliseconds() - start_); }

private:
    static uint64_t Milliseconds() {
        timespec t{};
        ::clock_gettime(CLOCK_MONOTONIC_COARSE, &t);
        return static_cast<uint64_t>(t.tv_sec) * 1000 + static_cast<uint64_t>(t.tv_nsec) / 1000000;
    }
    uint64_t start_ = 0;
};

}  // namespace mendlet::bench
