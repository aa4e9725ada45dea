#pragma once
// The engine's large buffers, in blocks of one size that are kept when a file is done and
// handed out again for the next. Fresh memory costs a page fault for every page on its first
// touch, and on some systems that costs more than reading the bytes that fill it: an update of
// many files pays it for the first large file only.

#include <cstdint>
#include <memory>

namespace mendlet {

inline constexpr uint32_t kKeptBlockSize = 256u << 10;

struct KeptBlockReturn {
    void operator()(uint8_t* block) const noexcept;
};
using KeptBlock = std::unique_ptr<uint8_t[], KeptBlockReturn>;

// kKeptBlockSize bytes of unspecified content; throws std::bad_alloc as new does.
KeptBlock TakeKeptBlock();

// How many blocks wait to be taken again (for tests).
size_t KeptBlocksWaiting();

}  // namespace mendlet
