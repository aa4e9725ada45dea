#pragma once
// What the core reads from and writes to: the old copy as a source of byte ranges, the new file
// as a sink of chunks. Both forms' loops use them alike; the classes below are the ones over
// file streams that a run uses, and reach the system through FileStream alone.

#include <cstdint>
#include <cstring>
#include <vector>

#include "apply/kept_blocks.h"
#include "apply/pad_apply.h"
#include "platform/file_stream.h"

namespace mendlet {

class PadSource {
public:
    virtual ~PadSource() = default;
    // size bytes from offset; false when the old copy cannot give them all.
    virtual bool Copy(uint64_t offset, uint8_t* out, uint32_t size) = 0;
};

class PadSink {
public:
    virtual ~PadSink() = default;
    // Room for a chunk of at most kChunkSize bytes; null when writing failed.
    virtual uint8_t* Reserve(uint32_t size) = 0;
    virtual void Commit(uint32_t size) = 0;
};

// The old copy, read in blocks that are kept, up to bound bytes of them.
class SourceBlocks final : public PadSource {
public:
    SourceBlocks(FileStream& from, uint64_t bound);

    bool Copy(uint64_t offset, uint8_t* out, uint32_t size) override {
        if (offset >= lastStart_ && offset + size <= lastEnd_) {
            std::memcpy(out, lastData_ + (offset - lastStart_), size);
            return true;
        }
        return CopySlow(offset, out, size);
    }

private:
    static constexpr int kShift = 18;
    static constexpr uint32_t kBlock = 1u << kShift;
    static_assert(kBlock == kKeptBlockSize);
    static constexpr uint32_t kNone = ~uint32_t{0};
    static constexpr uint64_t kUnknown = ~uint64_t{0};

    struct Slot {
        KeptBlock data;
        uint32_t block = 0;
        uint32_t filled = 0;
        uint64_t used = 0;  // when it last served a range
    };

    bool CopySlow(uint64_t offset, uint8_t* out, uint32_t size);
    const Slot* Load(uint32_t block);

    FileStream& from_;
    uint32_t maxSlots_ = 1;
    std::vector<Slot> slots_;
    std::vector<uint32_t> slotOf_;  // by block number
    uint64_t clock_ = 0;
    uint64_t position_ = kUnknown;  // where the stream stands, when known
    // The block of the last range, for the common case of the next range falling in it too.
    uint64_t lastStart_ = 0, lastEnd_ = 0;
    const uint8_t* lastData_ = nullptr;
};

// The new file: the produced chunks gathered and written in blocks.
class OutputBlocks final : public PadSink {
public:
    // The block size: produced bytes are written in blocks of at most this size.
    static constexpr uint32_t kBlockSize = kKeptBlockSize;

    OutputBlocks(FileStream& target, const ChunkReport& onChunk);

    // After writing out the block if the chunk does not fit in it.
    uint8_t* Reserve(uint32_t size) override {
        if (used_ + size > kBlockSize && !Flush()) return nullptr;
        return block_.get() + used_;
    }
    void Commit(uint32_t size) override {
        used_ += size;
        chunks_.push_back(size);
    }

    // Writes out what the block holds; false when that write failed.
    bool Flush();

private:
    FileStream& target_;
    const ChunkReport& onChunk_;
    KeptBlock block_;
    uint32_t used_ = 0;
    std::vector<uint32_t> chunks_;  // sizes of the chunks in the block, not yet reported
};

}  // namespace mendlet
