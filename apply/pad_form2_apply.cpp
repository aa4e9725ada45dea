#include "apply/pad_form2_apply.h"

#include <zstd.h>

#include <cstring>
#include <memory>

#include "apply/kept_blocks.h"
#include "format/pad_form2.h"
#include "platform/exact_read.h"

namespace mendlet {
namespace {

constexpr uint32_t kPackedBuffer = 128u << 10;  // packed bytes read at once, per stream
constexpr uint32_t kControlBuffer = 64u << 10;  // unpacked controls parsed at once
static_assert(kPackedBuffer <= kKeptBlockSize);

// Unpacking contexts are kept between files like the engine's blocks: each holds a window of up
// to 8 MiB, which a fresh context would take from fresh memory.
KeptList<ZSTD_DCtx>& TheKeptContexts() {
    static auto* kept = new KeptList<ZSTD_DCtx>(10);  // two files' streams at once
    return *kept;
}

ZSTD_DCtx* TakeContext() {
    if (ZSTD_DCtx* context = TheKeptContexts().Take()) return context;
    return ZSTD_createDCtx();
}

void ReturnContext(ZSTD_DCtx* context) {
    if (!context) return;
    // Whatever the last file left in it, the next one starts clean.
    if (!ZSTD_isError(ZSTD_DCtx_reset(context, ZSTD_reset_session_and_parameters)) && TheKeptContexts().Keep(context))
        return;
    ZSTD_freeDCtx(context);
}

// One packed stream of the body, unpacked on demand. The five share the PAD file's handle,
// so each seeks to its own place before it reads.
class PackedStream {
public:
    PackedStream(FileStream& file, uint64_t start, uint64_t size)
        : file_(file), next_(start), left_(size), buffer_(TakeKeptBlock()) {
        context_ = TakeContext();
        if (context_ && ZSTD_isError(ZSTD_DCtx_setParameter(context_, ZSTD_d_windowLogMax, kPadForm2WindowLog)))
            failed_ = true;
    }
    ~PackedStream() { ReturnContext(context_); }
    PackedStream(const PackedStream&) = delete;
    PackedStream& operator=(const PackedStream&) = delete;

    bool Usable() const { return context_ && !failed_; }

    // Up to size bytes into out; got is 0 only at the stream's end. False when the stream is
    // damaged or cannot be read.
    bool Fill(uint8_t* out, uint32_t size, uint32_t& got) {
        got = 0;
        if (failed_) return false;
        ZSTD_outBuffer o{out, size, 0};
        while (o.pos < o.size) {
            if (in_.pos == in_.size && left_ > 0 && !Refill()) return Fail();
            const size_t before = o.pos, consumed = in_.pos;
            const bool inputLeft = in_.pos < in_.size;
            const size_t r = ZSTD_decompressStream(context_, &o, &in_);
            if (ZSTD_isError(r)) return Fail();
            // Between frames, with no input, zstd asks for the next header: that is no open frame.
            if (o.pos != before || in_.pos != consumed) frameOpen_ = r != 0;
            else if (!inputLeft) break;  // all packed bytes are in, and nothing more came out
        }
        got = static_cast<uint32_t>(o.pos);
        if (got == 0 && frameOpen_) return Fail();  // the packed bytes end inside a frame
        return true;
    }

    // Exactly size bytes, or false.
    bool Take(uint8_t* out, uint32_t size) {
        while (size > 0) {
            uint32_t got = 0;
            if (!Fill(out, size, got) || got == 0) return false;
            out += got;
            size -= got;
        }
        return true;
    }

    // True when nothing is left: no packed byte, no unpacked byte, no open frame.
    bool AtEnd() {
        uint8_t extra;
        uint32_t got = 0;
        return Fill(&extra, 1, got) && got == 0;
    }

private:
    bool Refill() {
        const uint32_t want = left_ < kPackedBuffer ? static_cast<uint32_t>(left_) : kPackedBuffer;
        if (file_.SeekFromStart(static_cast<int64_t>(next_)) != static_cast<int64_t>(next_)) return false;
        uint32_t got = 0;
        if (!ReadUpTo(file_, buffer_.get(), want, got) || got != want) return false;
        next_ += got;
        left_ -= got;
        in_ = ZSTD_inBuffer{buffer_.get(), got, 0};
        return true;
    }
    bool Fail() {
        failed_ = true;
        return false;
    }

    FileStream& file_;
    uint64_t next_;  // where the next packed bytes are in the file
    uint64_t left_;  // packed bytes not yet read
    KeptBlock buffer_;
    ZSTD_inBuffer in_{nullptr, 0, 0};
    ZSTD_DCtx* context_ = nullptr;
    bool frameOpen_ = false;
    bool failed_ = false;
};

// The bytes of an unpacked stream, taken a few at a time: most runs of differences and most
// records' new bytes are short, and unpacking them one call each costs more than the bytes. They
// are unpacked into a buffer ahead; a large piece goes straight into place.
class UnpackedBytes {
public:
    explicit UnpackedBytes(PackedStream& from) : from_(from), buffer_(TakeKeptBlock()) {}

    // Exactly size bytes, or false.
    bool Take(uint8_t* out, uint32_t size) {
        if (size <= static_cast<uint32_t>(end_ - next_)) {
            std::memcpy(out, next_, size);
            next_ += size;
            return true;
        }
        return TakeSlow(out, size);
    }

    // The next size bytes (at most a chunk) where they lie in the buffer, taken; null when the
    // stream holds fewer. They stay valid until the next call.
    const uint8_t* Next(uint32_t size) {
        if (size > static_cast<uint32_t>(end_ - next_) && !Gather(size)) return nullptr;
        const uint8_t* at = next_;
        next_ += size;
        return at;
    }

    bool AtEnd() { return next_ == end_ && from_.AtEnd(); }

private:
    static_assert(kChunkSize <= kKeptBlockSize);

    // At least size bytes in the buffer from its start: what is held moves to the front.
    bool Gather(uint32_t size) {
        auto filled = static_cast<uint32_t>(end_ - next_);
        if (filled > 0) std::memmove(buffer_.get(), next_, filled);
        next_ = buffer_.get();
        end_ = next_ + filled;
        while (filled < size) {
            uint32_t got = 0;
            if (!from_.Fill(buffer_.get() + filled, kKeptBlockSize - filled, got) || got == 0) return false;
            filled += got;
            end_ = next_ + filled;
        }
        return true;
    }

    static constexpr uint32_t kDirect = 64u << 10;  // at least this much is unpacked in place

    bool TakeSlow(uint8_t* out, uint32_t size) {
        if (size < kDirect) {
            const uint8_t* at = Next(size);
            if (!at) return false;
            std::memcpy(out, at, size);
            return true;
        }
        const auto held = static_cast<uint32_t>(end_ - next_);
        if (held > 0) std::memcpy(out, next_, held);
        next_ = end_ = buffer_.get();
        return from_.Take(out + held, size - held);
    }

    PackedStream& from_;
    KeptBlock buffer_;
    const uint8_t* next_ = nullptr;
    const uint8_t* end_ = nullptr;
};

// LEB128 numbers of an unpacked stream, parsed from a buffer.
class Numbers {
public:
    explicit Numbers(PackedStream& from) : from_(from), buffer_(std::make_unique_for_overwrite<uint8_t[]>(kControlBuffer)) {}

    enum class Result { Ok, End, Damaged };

    Result Next(uint64_t& value) {
        value = 0;
        for (int shift = 0;; shift += 7) {
            if (next_ == end_) {
                uint32_t got = 0;
                if (!from_.Fill(buffer_.get(), kControlBuffer, got)) return Result::Damaged;
                if (got == 0) return shift == 0 ? Result::End : Result::Damaged;
                next_ = buffer_.get();
                end_ = next_ + got;
            }
            const uint8_t byte = *next_++;
            if (shift == 63 && byte > 1) return Result::Damaged;  // more than 64 bits
            value |= uint64_t{byte & 0x7Fu} << shift;
            if (!(byte & 0x80)) return Result::Ok;
            if (shift == 63) return Result::Damaged;
        }
    }

private:
    PackedStream& from_;
    std::unique_ptr<uint8_t[]> buffer_;
    const uint8_t* next_ = nullptr;
    const uint8_t* end_ = nullptr;
};

// The difference bytes, from stretches of old bytes kept as they are and the runs between
// them, each run added to what the old copy gave as one little-endian number: a stretch kept
// costs nothing.
class Differences {
public:
    Differences(PackedStream& zeros, PackedStream& runs, PackedStream& bytes)
        : zeros_(zeros), runs_(runs), bytes_(bytes) {}

    // Adds the next size difference bytes to out; false when the streams hold fewer.
    bool AddTo(uint8_t* out, uint32_t size) {
        while (size > 0) {
            if (zerosLeft_ == 0 && runLeft_ == 0) {
                uint64_t step = 0;
                if (zeros_.Next(step) != Numbers::Result::Ok || runs_.Next(runLeft_) != Numbers::Result::Ok ||
                    step < lastRun_)
                    return false;
                zerosLeft_ = step - lastRun_;
                lastRun_ = runLeft_;
                carry_ = 0;
                continue;
            }
            if (zerosLeft_ > 0) {
                const uint32_t n = zerosLeft_ < size ? static_cast<uint32_t>(zerosLeft_) : size;
                zerosLeft_ -= n;
                out += n;
                size -= n;
                continue;
            }
            const uint32_t n = runLeft_ < size ? static_cast<uint32_t>(runLeft_) : size;
            const uint8_t* run = bytes_.Next(n);
            if (!run) return false;
            unsigned carry = carry_;
            for (uint32_t i = 0; i < n; ++i) {
                const unsigned sum = out[i] + run[i] + carry;
                out[i] = static_cast<uint8_t>(sum);
                carry = sum >> 8;
            }
            carry_ = carry;
            runLeft_ -= n;
            out += n;
            size -= n;
        }
        return true;
    }

    // True when every stream is used up: no pair begun and none left.
    bool AtEnd() {
        uint64_t more;
        return zerosLeft_ == 0 && runLeft_ == 0 && zeros_.Next(more) == Numbers::Result::End &&
               runs_.Next(more) == Numbers::Result::End && bytes_.AtEnd();
    }

private:
    Numbers zeros_, runs_;
    UnpackedBytes bytes_;
    uint64_t zerosLeft_ = 0, runLeft_ = 0;
    uint64_t lastRun_ = 0;  // the length of the run before, where the next step is counted from
    unsigned carry_ = 0;    // into the run's next byte
};

}  // namespace

PadOutcome ApplyPadForm2Body(FileStream& pad, uint64_t bodyOffset, PadSource* source, PadSink& out,
                             uint32_t targetSize) {
    uint8_t prefix[kPadForm2Prefix];
    if (pad.SeekFromStart(static_cast<int64_t>(bodyOffset)) != static_cast<int64_t>(bodyOffset) ||
        ReadExact(pad, prefix, kPadForm2Prefix) != ExactRead::Full || prefix[0] != kPadForm2)
        return PadOutcome::PadDamaged;
    const PadForm2Sizes sizes = ParsePadForm2Sizes(prefix + 1);
    // The streams fill the rest of the file exactly: a file cut short is refused before
    // anything is produced.
    constexpr uint64_t kLimit = uint64_t{1} << 40;
    uint64_t at = bodyOffset + kPadForm2Prefix, starts[kPadForm2Streams];
    for (uint32_t i = 0; i < kPadForm2Streams; ++i) {
        if (sizes.Packed[i] > kLimit) return PadOutcome::PadDamaged;
        starts[i] = at;
        at += sizes.Packed[i];
    }
    const int64_t fileSize = pad.SeekToEnd();
    if (fileSize < 0 || static_cast<uint64_t>(fileSize) != at) return PadOutcome::PadDamaged;

    PackedStream controlStream(pad, starts[kForm2Controls], sizes.Packed[kForm2Controls]);
    PackedStream zeros(pad, starts[kForm2Zeros], sizes.Packed[kForm2Zeros]);
    PackedStream runs(pad, starts[kForm2Runs], sizes.Packed[kForm2Runs]);
    PackedStream bytes(pad, starts[kForm2Bytes], sizes.Packed[kForm2Bytes]);
    PackedStream extraStream(pad, starts[kForm2Extra], sizes.Packed[kForm2Extra]);
    for (PackedStream* s : {&controlStream, &zeros, &runs, &bytes, &extraStream})
        if (!s->Usable()) return PadOutcome::PadDamaged;
    UnpackedBytes extra(extraStream);
    Numbers controls(controlStream);
    Differences differences(zeros, runs, bytes);

    uint64_t produced = 0;
    uint64_t oldAt = 0;  // where the last record's range of the old copy ended
    for (;;) {
        uint64_t diffCount, seek, extraCount;
        Numbers::Result r = controls.Next(diffCount);
        if (r == Numbers::Result::End) break;
        if (r != Numbers::Result::Ok || controls.Next(seek) != Numbers::Result::Ok ||
            controls.Next(extraCount) != Numbers::Result::Ok)
            return PadOutcome::PadDamaged;
        // A record that would run past TargetSize means a damaged PAD file; stop before writing
        // what could never be used.
        if (diffCount > targetSize - produced || extraCount > targetSize - produced - diffCount)
            return PadOutcome::PadDamaged;
        const int64_t delta = UnZigZag(seek);
        if (delta > static_cast<int64_t>(kLimit) || delta < -static_cast<int64_t>(kLimit)) return PadOutcome::PadDamaged;
        const int64_t offset = static_cast<int64_t>(oldAt) + delta;
        if (offset < 0 || offset > static_cast<int64_t>(kLimit) || (diffCount > 0 && !source)) return PadOutcome::PadDamaged;  // nothing to read from
        uint64_t from = static_cast<uint64_t>(offset);
        for (uint64_t left = diffCount; left > 0;) {
            const uint32_t size = left < kChunkSize ? static_cast<uint32_t>(left) : kChunkSize;
            uint8_t* chunk = out.Reserve(size);
            if (!chunk) return PadOutcome::WriteFailed;
            if (!source->Copy(from, chunk, size)) return PadOutcome::SourceShort;
            if (!differences.AddTo(chunk, size)) return PadOutcome::PadDamaged;
            out.Commit(size);
            from += size;
            left -= size;
        }
        for (uint64_t left = extraCount; left > 0;) {
            const uint32_t size = left < kChunkSize ? static_cast<uint32_t>(left) : kChunkSize;
            uint8_t* chunk = out.Reserve(size);
            if (!chunk) return PadOutcome::WriteFailed;
            if (!extra.Take(chunk, size)) return PadOutcome::PadDamaged;
            out.Commit(size);
            left -= size;
        }
        produced += diffCount + extraCount;
        oldAt = from;
    }
    if (produced != targetSize || !differences.AtEnd() || !extra.AtEnd()) return PadOutcome::PadDamaged;
    return PadOutcome::Done;
}

}  // namespace mendlet
