/*
 * Finds the five packed streams in the PAD file, unpacks them piece by piece and turns the
 * controls into placed records. ReadPadForm2Layout comes first, since its offsets and sizes are
 * what a PackedStream is built from. From there Fill does the unpacking: Take, AtEnd and the
 * number buffer of PackedNumbers all draw on it, and PadForm2Records::Next draws on those numbers.
 * A failure inside Fill sticks to the stream, so later calls fail too instead of resuming in the
 * middle of damaged data.
 */
#include "format/pad_form2_reader.h"

#include "platform/exact_read.h"

namespace mendlet {
namespace {

constexpr uint32_t kNumberBuffer = 64u << 10;  // unpacked numbers parsed at once

}  // namespace

// With bodyOffset 20 the sizes are read from 21 and the first stream starts at 61; if it is 10
// bytes long, the second starts at 71. An empty stream shares its start with the one after it.
PadForm2LayoutRead ReadPadForm2Layout(FileStream& pad, uint64_t bodyOffset, PadForm2Layout& layout) {
    layout = PadForm2Layout{};
    uint8_t prefix[kPadForm2Prefix];
    if (pad.SeekFromStart(static_cast<int64_t>(bodyOffset)) != static_cast<int64_t>(bodyOffset))
        return PadForm2LayoutRead::Failed;
    switch (ReadExact(pad, prefix, kPadForm2Prefix)) {
        case ExactRead::Full: break;
        case ExactRead::Empty:
        case ExactRead::Partial: return PadForm2LayoutRead::Short;
        case ExactRead::Failed: return PadForm2LayoutRead::Failed;
    }
    if (prefix[0] != kPadForm2) return PadForm2LayoutRead::NotForm2;
    layout.Sizes = ParsePadForm2Sizes(prefix + 1);
    // The streams fill the rest of the file exactly: a file cut short is refused before
    // anything is produced.
    uint64_t at = bodyOffset + kPadForm2Prefix;
    // Each size is held to the limit before it is added, so the five together add at most 5 * 2^40
    // and the sum cannot wrap round to match the file's length.
    bool fits = true;
    for (uint32_t i = 0; i < kPadForm2Streams; ++i) {
        fits = fits && layout.Sizes.Packed[i] <= kPadForm2Limit;
        layout.Start[i] = at;
        if (fits) at += layout.Sizes.Packed[i];
    }
    if (!fits) return PadForm2LayoutRead::Mismatch;
    const int64_t fileSize = pad.SeekToEnd();
    if (fileSize < 0) return PadForm2LayoutRead::Failed;
    return static_cast<uint64_t>(fileSize) == at ? PadForm2LayoutRead::Ok : PadForm2LayoutRead::Mismatch;
}

// A null context is not recorded as a failure here, so Usable has to be asked before the first
// Fill.
PackedStream::PackedStream(FileStream& file, uint64_t start, uint64_t size, ZSTD_DCtx* context, uint8_t* buffer,
                           uint32_t capacity)
    : file_(file), next_(start), left_(size), buffer_(buffer), capacity_(capacity), context_(context) {
    // The window bound keeps the updater's memory bounded whatever the file's size.
    if (context_ && ZSTD_isError(ZSTD_DCtx_setParameter(context_, ZSTD_d_windowLogMax, kPadForm2WindowLog)))
        failed_ = true;
}

// Fill returns fewer than size bytes only when the packed bytes are used up, so a short result
// means that the end is near and the next call settles whether it is a proper one.
bool PackedStream::Fill(uint8_t* out, uint32_t size, uint32_t& got) {
    got = 0;
    if (failed_) return false;
    ZSTD_outBuffer o{out, size, 0};
    while (o.pos < o.size) {
        // The buffer is refilled only once zstd has consumed all of it, because in_ points into it
        // and Refill overwrites it.
        if (in_.pos == in_.size && left_ > 0 && !Refill()) return Fail();
        const size_t before = o.pos, consumed = in_.pos;
        // zstd is called even without input, since it may still hold unpacked bytes that found no
        // room in an earlier call.
        const bool inputLeft = in_.pos < in_.size;
        const size_t r = ZSTD_decompressStream(context_, &o, &in_);
        if (ZSTD_isError(r)) return Fail();
        // Between frames, with no input, zstd asks for the next header: that is no open frame.
        if (o.pos != before || in_.pos != consumed) frameOpen_ = r != 0;
        else if (!inputLeft) break;  // all packed bytes are in, and nothing more came out
    }
    got = static_cast<uint32_t>(o.pos);
    // Bytes unpacked before the cut are handed out first; the call after them gets nothing and
    // fails here.
    if (got == 0 && frameOpen_) return Fail();  // the packed bytes end inside a frame
    return true;
}

// Running out early gives false as well, and what was already written to out stays there. A size
// of 0 succeeds without touching the stream.
bool PackedStream::Take(uint8_t* out, uint32_t size) {
    while (size > 0) {
        uint32_t got = 0;
        if (!Fill(out, size, got) || got == 0) return false;
        out += got;
        size -= got;
    }
    return true;
}

// Asking for one more byte also makes zstd work through what may follow the last content, such as
// a frame's checksum or an empty frame. A byte that does come out is lost, so call this only when
// the stream should be finished.
bool PackedStream::AtEnd() {
    uint8_t extra;
    uint32_t got = 0;
    return Fill(&extra, 1, got) && got == 0;
}

bool PackedStream::Refill() {
    const uint32_t want = left_ < capacity_ ? static_cast<uint32_t>(left_) : capacity_;
    if (file_.SeekFromStart(static_cast<int64_t>(next_)) != static_cast<int64_t>(next_)) return false;
    uint32_t got = 0;
    // want never exceeds what the layout promised, so fewer bytes mean a failed read or a file
    // that has become shorter.
    if (!ReadUpTo(file_, buffer_, want, got) || got != want) return false;
    next_ += got;
    left_ -= got;
    in_ = ZSTD_inBuffer{buffer_, got, 0};
    return true;
}

PackedNumbers::PackedNumbers(PackedStream& from)
    : from_(from), buffer_(std::make_unique_for_overwrite<uint8_t[]>(kNumberBuffer)) {}

Form2Read PackedNumbers::Refill() {
    uint32_t got = 0;
    if (!from_.Fill(buffer_.get(), kNumberBuffer, got)) {
        broken_ = "a stream that is no whole zstd stream, or that cannot be read";
        return Form2Read::Damaged;
    }
    if (got == 0) return Form2Read::End;
    next_ = buffer_.get();
    end_ = next_ + got;
    return Form2Read::Ok;
}

// If the last range ended at 100 and the stored seek is 5, UnZigZag gives -3 and the range starts
// at 97; with a DiffCount of 10 the next seek counts from 107. On Damaged the position stays as it
// was.
Form2Read PadForm2Records::Next(PadForm2Record& record) {
    record = PadForm2Record{};
    uint64_t seek = 0;
    Form2Read r = numbers_.Next(record.DiffCount);
    if (r != Form2Read::Ok) return r;
    if ((r = numbers_.Next(seek)) != Form2Read::Ok || (r = numbers_.Next(record.ExtraCount)) != Form2Read::Ok)
        return r == Form2Read::End ? Form2Read::Cut : r;
    broken_ = nullptr;
    constexpr uint64_t kMostCount = 0xFFFFFFFFu;
    const int64_t delta = UnZigZag(seek);
    const auto limit = static_cast<int64_t>(kPadForm2Limit);
    // The order of the tests matters: delta is compared with the limit before it is added to
    // oldAt_, which itself is at most 2^40 + 2^32 - 1, so neither the sum nor the negation can
    // overflow.
    if (record.DiffCount > kMostCount || record.ExtraCount > kMostCount)
        broken_ = "a count over 2^32 - 1";
    else if (delta < -static_cast<int64_t>(oldAt_) || delta < -limit)
        broken_ = "a range before the old copy's start";
    else if (delta > limit || static_cast<int64_t>(oldAt_) + delta > limit)
        broken_ = "a range past the form's bound of 2^40 bytes";
    if (broken_) return Form2Read::Damaged;
    record.Offset = static_cast<uint64_t>(static_cast<int64_t>(oldAt_) + delta);
    oldAt_ = record.Offset + record.DiffCount;
    return Form2Read::Ok;
}

}  // namespace mendlet
