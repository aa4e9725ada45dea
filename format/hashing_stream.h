#pragma once
// A file being written, hashed on the way: what reaches the file is what gets compared.

#include <cstdint>
#include <string>

#include "format/hash_list.h"
#include "platform/system_services.h"

namespace mendlet {

class HashingStream : public FileStream {
public:
    explicit HashingStream(FileStream& target) : target_(target) {}

    bool Read(void* buffer, uint32_t size, uint32_t& got) override { return target_.Read(buffer, size, got); }
    // Only the bytes the file took count; a write that moves the position elsewhere would
    // make the hash meaningless, so seeks are passed on but spoil it.
    bool Write(const void* buffer, uint32_t size, uint32_t& put) override {
        const bool ok = target_.Write(buffer, size, put);
        hash_.Update(buffer, put < size ? put : size);
        written_ += put < size ? put : size;
        return ok;
    }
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
    bool Matches(uint64_t size, const std::string& hash) { return !moved_ && written_ == size && hash_.FinalHex() == hash; }
    uint64_t Written() const { return written_; }

private:
    FileStream& target_;
    Blake2b hash_;
    uint64_t written_ = 0;
    bool moved_ = false;
};

}  // namespace mendlet
