#pragma once
// A file being written, hashed on the way: what reaches the file is what gets compared. Its
// piece hash (PieceHash) is taken on a thread of its own, behind the writes, so that a second
// core hashes while the engine produces and writes. The pieces are hashed apart, so either
// thread can take any of them: where the hashing falls behind and every piece of the ring
// waits, the writer hashes the oldest itself instead of waiting, and at the end both hash what
// is left.

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "apply/kept_blocks.h"
#include "format/hashes.h"
#include "platform/file_stream.h"

namespace mendlet {

class HashingStream : public FileStream {
public:
    explicit HashingStream(FileStream& target);
    ~HashingStream() override;
    HashingStream(const HashingStream&) = delete;
    HashingStream& operator=(const HashingStream&) = delete;

    bool Read(void* buffer, uint32_t size, uint32_t& got) override { return target_.Read(buffer, size, got); }
    // Only the bytes the file took count; a write that moves the position elsewhere would
    // make the hash meaningless, so seeks are passed on but spoil it.
    bool Write(const void* buffer, uint32_t size, uint32_t& put) override;
    int64_t SeekFromStart(int64_t position) override {
        moved_ = true;
        return target_.SeekFromStart(position);
    }
    int64_t SeekToEnd() override {
        moved_ = true;
        return target_.SeekToEnd();
    }
    bool SetLastWriteDosTime(uint32_t dosDateTime) override { return target_.SetLastWriteDosTime(dosDateTime); }
    bool Flush() override { return target_.Flush(); }

    // Once, after the last write.
    bool Matches(uint64_t size, const std::string& hash);
    uint64_t Written() const { return written_; }

private:
    // 8 MiB: room for the hashing to fall behind by as much as it does on a large file, so that
    // the writer hashes little before the end, where both threads share what is left.
    static constexpr uint32_t kPieces = 32;
    static_assert(kHashPieceSize == kKeptBlockSize);

    enum class State { Free, Filling, Waiting, Hashing, Hashed };
    struct Piece {
        KeptBlock data;
        uint32_t size = 0;
        uint64_t index = 0;  // its place in the file, counted in pieces
        State state = State::Free;
        unsigned char hash[kHashBytes];
    };

    void Add(const uint8_t* bytes, uint32_t size);
    Piece& TakeFree();  // a piece to fill: hashes a waiting one, or waits, when none is free
    void Queue();       // the piece being filled, to be hashed
    // Hashes the waiting piece first in the file, if there is one; the lock is let go meanwhile.
    bool HashOne(std::unique_lock<std::mutex>& lock);
    void Collect();  // the hashes of hashed pieces, in file order, into the whole's hash
    void Finish();   // every piece hashed, the thread gone
    void Work();

    FileStream& target_;
    uint64_t written_ = 0;
    bool moved_ = false;

    // Guarded by mutex_, but for the filling piece's bytes, which are the writer's.
    Piece pieces_[kPieces];
    Piece* fill_ = nullptr;
    uint64_t queued_ = 0;     // pieces handed to be hashed
    uint64_t collected_ = 0;  // pieces whose hash the whole's hash has taken
    PieceHashes whole_;
    bool finish_ = false;   // hash what waits, then end
    bool abandon_ = false;  // end now: the hash will not be asked for
    std::mutex mutex_;
    std::condition_variable changed_;
    std::thread worker_;
};

}  // namespace mendlet
