#pragma once
// A file being written, hashed on the way: what reaches the file is what gets compared. The
// hashing runs on a thread of its own, a few pieces behind the writes, so that a second core
// hashes while the engine produces and writes.

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "format/hash_list.h"
#include "format/kept_blocks.h"
#include "platform/system_services.h"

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
    static constexpr uint32_t kPieces = 8;
    static constexpr uint32_t kPieceSize = kKeptBlockSize;

    struct Piece {
        KeptBlock data;
        uint32_t size = 0;
    };

    void Add(const uint8_t* bytes, uint32_t size);
    void Queue();   // the piece being filled, to the hashing thread
    void Finish();  // every byte hashed, the thread gone
    void Work();

    FileStream& target_;
    Blake2b hash_;  // the hashing thread's while it runs
    uint64_t written_ = 0;
    bool moved_ = false;

    // A ring of pieces: count_ of them from head_ wait to be hashed, and fill_, the one after
    // them, is being filled by the writer. Without a thread, writes are hashed as they come.
    Piece pieces_[kPieces];
    uint32_t head_ = 0, count_ = 0, fill_ = 0;
    bool finish_ = false;   // hash what waits, then end
    bool abandon_ = false;  // end now: the hash will not be asked for
    std::mutex mutex_;
    std::condition_variable changed_;
    std::thread worker_;
};

}  // namespace mendlet
