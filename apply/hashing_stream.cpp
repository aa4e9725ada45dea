#include "apply/hashing_stream.h"

#include <cstring>
#include <system_error>

namespace mendlet {

HashingStream::HashingStream(FileStream& target) : target_(target) {
    try {
        worker_ = std::thread([this] { Work(); });
    } catch (const std::system_error&) {
        // No thread to be had: the writer hashes every piece itself, which costs only time.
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
    return !moved_ && written_ == size && whole_.FinalHex(written_) == hash;
}

// The writer's bytes are copied into the ring, because the writer reuses its buffer as soon as
// the write returns.
void HashingStream::Add(const uint8_t* bytes, uint32_t size) {
    while (size > 0) {
        if (!fill_) fill_ = &TakeFree();
        Piece& piece = *fill_;
        const uint32_t room = kHashPieceSize - piece.size;
        const uint32_t n = size < room ? size : room;
        std::memcpy(piece.data.get() + piece.size, bytes, n);
        piece.size += n;
        bytes += n;
        size -= n;
        if (piece.size == kHashPieceSize) Queue();
    }
}

HashingStream::Piece& HashingStream::TakeFree() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        for (Piece& piece : pieces_) {
            if (piece.state != State::Free) continue;
            // Only the writer takes a free piece, so it stays free while the memory is found.
            if (!piece.data) {
                lock.unlock();
                KeptBlock block = TakeKeptBlock();
                lock.lock();
                piece.data = std::move(block);
            }
            piece.state = State::Filling;
            piece.size = 0;
            return piece;
        }
        // Every piece waits or is being hashed: rather than wait, hash one here.
        if (!HashOne(lock)) changed_.wait(lock);
    }
}

void HashingStream::Queue() {
    std::unique_lock<std::mutex> lock(mutex_);
    fill_->state = State::Waiting;
    fill_->index = queued_++;
    fill_ = nullptr;
    if (worker_.joinable()) {
        changed_.notify_all();
    } else {
        HashOne(lock);
    }
}

bool HashingStream::HashOne(std::unique_lock<std::mutex>& lock) {
    Piece* first = nullptr;
    for (Piece& piece : pieces_)
        if (piece.state == State::Waiting && (!first || piece.index < first->index)) first = &piece;
    if (!first) return false;
    first->state = State::Hashing;
    lock.unlock();
    PieceHashes::OfPiece(first->data.get(), first->size, first->hash);
    lock.lock();
    first->state = State::Hashed;
    Collect();
    changed_.notify_all();
    return true;
}

void HashingStream::Collect() {
    for (bool found = true; found;) {
        found = false;
        for (Piece& piece : pieces_) {
            if (piece.state != State::Hashed || piece.index != collected_) continue;
            whole_.Add(piece.hash);
            piece.state = State::Free;
            ++collected_;
            found = true;
        }
    }
}

void HashingStream::Finish() {
    if (fill_ && fill_->size > 0) {
        Queue();
    } else if (fill_) {
        std::lock_guard<std::mutex> lock(mutex_);
        fill_->state = State::Free;
        fill_ = nullptr;
    }
    std::unique_lock<std::mutex> lock(mutex_);
    // The writer helps with what is left, then waits for the piece the thread is hashing.
    while (HashOne(lock)) {
    }
    changed_.wait(lock, [this] { return collected_ == queued_; });
    finish_ = true;
    lock.unlock();
    changed_.notify_all();
    if (worker_.joinable()) worker_.join();
}

void HashingStream::Work() {
    std::unique_lock<std::mutex> lock(mutex_);
    while (!abandon_ && !finish_) {
        if (!HashOne(lock)) changed_.wait(lock);
    }
}

}  // namespace mendlet
