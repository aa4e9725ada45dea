#include "apply/pad_io.h"

#include "platform/exact_read.h"

namespace mendlet {

// The "R" ranges of a real update are short and jump all over the old copy, many of them back
// to the same places, so that each block is read once however many ranges fall in it. The
// whole old copy stays when it fits in the memory bound; only a larger one makes room, by
// dropping the block unused for longest. (A mapped view would spare the copy, but a read error
// of a disc would then be a fault of the process, not a failed read.) Blocks are made as they
// are first needed, so a small update of a large file takes little memory.
SourceBlocks::SourceBlocks(FileStream& from, uint64_t bound) : from_(from) {
    // A cache slightly smaller than the ranges' working set would read nearly every block
    // again and again: the old copy's own size decides.
    const int64_t size = from_.SeekToEnd();
    const uint64_t wanted = size > 0 ? static_cast<uint64_t>(size) : bound;
    const uint64_t kept = wanted < bound ? wanted : bound;
    maxSlots_ = static_cast<uint32_t>((kept + kBlock - 1) >> kShift);
    if (maxSlots_ == 0) maxSlots_ = 1;
}

bool SourceBlocks::CopySlow(uint64_t offset, uint8_t* out, uint32_t size) {
    while (size > 0) {
        const Slot* slot = Load(static_cast<uint32_t>(offset >> kShift));  // offsets stay below 2^33
        if (!slot) return false;
        const uint64_t start = uint64_t{slot->block} << kShift;
        lastStart_ = start;
        lastEnd_ = start + slot->filled;
        lastData_ = slot->data.get();
        if (offset >= lastEnd_) return false;  // the source ends before offset
        uint64_t available = lastEnd_ - offset;
        uint32_t n = available < size ? static_cast<uint32_t>(available) : size;
        std::memcpy(out, lastData_ + (offset - start), n);
        out += n;
        offset += n;
        size -= n;
    }
    return true;
}

// The slot that holds the block, read now if need be; null when the read failed.
const SourceBlocks::Slot* SourceBlocks::Load(uint32_t block) {
    ++clock_;
    if (block < slotOf_.size() && slotOf_[block] != kNone) {
        Slot& kept = slots_[slotOf_[block]];
        kept.used = clock_;
        return &kept;
    }
    lastStart_ = lastEnd_ = 0;  // the slot taken may be the last one
    uint32_t index;
    if (slots_.size() < maxSlots_) {
        index = static_cast<uint32_t>(slots_.size());
        slots_.push_back(Slot{TakeKeptBlock()});
    } else {
        index = 0;
        for (uint32_t i = 1; i < slots_.size(); ++i)
            if (slots_[i].used < slots_[index].used) index = i;
        slotOf_[slots_[index].block] = kNone;
    }
    Slot& slot = slots_[index];
    slot.filled = 0;
    const uint64_t start = uint64_t{block} << kShift;
    if (start != position_) {
        position_ = kUnknown;
        if (from_.SeekFromStart(static_cast<int64_t>(start)) != static_cast<int64_t>(start)) return nullptr;
    }
    uint32_t got = 0;
    if (!ReadUpTo(from_, slot.data.get(), kBlock, got)) {
        position_ = kUnknown;
        return nullptr;
    }
    position_ = start + got;
    slot.block = block;
    slot.filled = got;
    slot.used = clock_;
    if (block >= slotOf_.size()) slotOf_.resize(size_t{block} + 1, kNone);
    slotOf_[block] = index;
    return &slot;
}

// A block holds whole chunks only, and each chunk is reported once the write of its block has
// succeeded: progress counts written bytes, in the chunks and order in which they were produced.
OutputBlocks::OutputBlocks(FileStream& target, const ChunkReport& onChunk)
    : target_(target), onChunk_(onChunk), block_(TakeKeptBlock()) {
    chunks_.reserve(kBlockSize / 64);
}

bool OutputBlocks::Flush() {
    if (used_ == 0) return true;
    uint32_t put = 0;
    bool ok = target_.Write(block_.get(), used_, put) && put == used_;
    used_ = 0;
    if (ok && onChunk_)
        for (uint32_t size : chunks_) onChunk_(size);
    chunks_.clear();
    return ok;
}

}  // namespace mendlet
