#pragma once
// The engine's large buffers, in blocks of one size that are kept when a file is done and
// handed out again for the next. Fresh memory costs a page fault for every page on its first
// touch, and on some systems that costs more than reading the bytes that fill it: an update of
// many files pays it for the first large file only.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace mendlet {

// Up to a number of things kept for the next file, any thread's. Made once and never
// destroyed: a thing may come back while the program exits.
template <typename T>
class KeptList {
public:
    explicit KeptList(size_t most) : most_(most) {}

    // One that waits, or null.
    T* Take() {
        std::lock_guard<std::mutex> lock(mutex_);
        if (list_.empty()) return nullptr;
        T* thing = list_.back();
        list_.pop_back();
        return thing;
    }
    // False when it is not kept (the list is full): the caller frees it.
    bool Keep(T* thing) noexcept {
        std::lock_guard<std::mutex> lock(mutex_);
        if (list_.size() >= most_) return false;
        try {
            list_.push_back(thing);
            return true;
        } catch (...) {  // no room to note it
            return false;
        }
    }
    size_t Waiting() {
        std::lock_guard<std::mutex> lock(mutex_);
        return list_.size();
    }

private:
    const size_t most_;
    std::mutex mutex_;
    std::vector<T*> list_;
};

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
