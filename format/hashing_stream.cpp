#include "format/hashing_stream.h"

#include <cstring>
#include <system_error>

namespace mendlet {

HashingStream::HashingStream(FileStream& target) : target_(target) {
    try {
        worker_ = std::thread([this] { Work(); });
    } catch (const std::system_error&) {
        // No thread to be had: the writes are hashed as they come, which costs only time.
    }
}

HashingStream::~HashingStream() {
    if (!worker_.joinable()) return;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        abandon_ = true;
    }
    changed_.notify_all();
    worker_.join();
}

bool HashingStream::Write(const void* buffer, uint32_t size, uint32_t& put) {
    const bool ok = target_.Write(buffer, size, put);
    const uint32_t taken = put < size ? put : size;
    Add(static_cast<const uint8_t*>(buffer), taken);
    written_ += taken;
    return ok;
}

bool HashingStream::Matches(uint64_t size, const std::string& hash) {
    Finish();
    return !moved_ && written_ == size && hash_.FinalHex() == hash;
}

// The writer's bytes are copied into the ring, because the writer reuses its buffer as soon as
// the write returns.
void HashingStream::Add(const uint8_t* bytes, uint32_t size) {
    if (!worker_.joinable()) {
        hash_.Update(bytes, size);
        return;
    }
    while (size > 0) {
        Piece& piece = pieces_[fill_];
        if (!piece.data) piece.data = TakeKeptBlock();
        const uint32_t room = kPieceSize - piece.size;
        const uint32_t n = size < room ? size : room;
        std::memcpy(piece.data.get() + piece.size, bytes, n);
        piece.size += n;
        bytes += n;
        size -= n;
        if (piece.size == kPieceSize) Queue();
    }
}

void HashingStream::Queue() {
    std::unique_lock<std::mutex> lock(mutex_);
    ++count_;
    changed_.notify_all();
    // The next piece is free once fewer than all of them wait.
    changed_.wait(lock, [this] { return count_ < kPieces; });
    fill_ = (fill_ + 1) % kPieces;
    pieces_[fill_].size = 0;
}

void HashingStream::Finish() {
    if (!worker_.joinable()) return;
    if (pieces_[fill_].size > 0) Queue();
    {
        std::lock_guard<std::mutex> lock(mutex_);
        finish_ = true;
    }
    changed_.notify_all();
    worker_.join();
}

void HashingStream::Work() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        changed_.wait(lock, [this] { return count_ > 0 || finish_ || abandon_; });
        if (abandon_ || count_ == 0) return;
        const Piece& piece = pieces_[head_];
        lock.unlock();
        hash_.Update(piece.data.get(), piece.size);
        lock.lock();
        head_ = (head_ + 1) % kPieces;
        --count_;
        changed_.notify_all();
    }
}

}  // namespace mendlet
