#include "apply/pad_form2_apply.h"

#include <zstd.h>

#include <cstring>
#include <memory>

#include "apply/kept_blocks.h"
#include "format/pad_form2.h"
#include "format/pad_form2_reader.h"

namespace mendlet {
namespace {

constexpr uint32_t kPackedBuffer = 128u << 10;  // packed bytes read at once, per stream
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

// A packed stream of the body with its buffer and its context, both kept for the next file.
class KeptStream {
public:
    KeptStream(FileStream& file, const PadForm2Layout& layout, PadForm2Stream which)
        : buffer_(TakeKeptBlock()),
          context_(TakeContext()),
          stream_(file, layout.Start[which], layout.Sizes.Packed[which], context_.get(), buffer_.get(), kPackedBuffer) {}

    PackedStream& operator*() { return stream_; }
    PackedStream* operator->() { return &stream_; }

private:
    struct ContextReturn {
        void operator()(ZSTD_DCtx* context) const { ReturnContext(context); }
    };
    KeptBlock buffer_;
    std::unique_ptr<ZSTD_DCtx, ContextReturn> context_;
    PackedStream stream_;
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

// The difference bytes, from stretches of old bytes kept as they are and the runs between
// them, each run added to what the old copy gave as one little-endian number: a stretch kept
// costs nothing.
class Differences {
public:
    Differences(PackedStream& zeros, PackedStream& runs, PackedStream& bytes) : pairs_(zeros, runs), bytes_(bytes) {}

    // Adds the next size difference bytes to out; false when the streams hold fewer.
    bool AddTo(uint8_t* out, uint32_t size) {
        while (size > 0) {
            if (zerosLeft_ == 0 && runLeft_ == 0) {
                if (pairs_.Next(zerosLeft_, runLeft_) != Form2Read::Ok) return false;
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
        uint64_t kept, run;
        return zerosLeft_ == 0 && runLeft_ == 0 && pairs_.Next(kept, run) == Form2Read::End && bytes_.AtEnd();
    }

private:
    DifferencePairs pairs_;
    UnpackedBytes bytes_;
    uint64_t zerosLeft_ = 0, runLeft_ = 0;
    unsigned carry_ = 0;  // into the run's next byte
};

}  // namespace

PadOutcome ApplyPadForm2Body(FileStream& pad, uint64_t bodyOffset, PadSource* source, PadSink& out,
                             uint32_t targetSize) {
    PadForm2Layout layout;
    if (ReadPadForm2Layout(pad, bodyOffset, layout) != PadForm2LayoutRead::Ok) return PadOutcome::PadDamaged;
    KeptStream controlStream(pad, layout, kForm2Controls);
    KeptStream zeros(pad, layout, kForm2Zeros);
    KeptStream runs(pad, layout, kForm2Runs);
    KeptStream bytes(pad, layout, kForm2Bytes);
    KeptStream extraStream(pad, layout, kForm2Extra);
    for (KeptStream* s : {&controlStream, &zeros, &runs, &bytes, &extraStream})
        if (!(*s)->Usable()) return PadOutcome::PadDamaged;
    UnpackedBytes extra(*extraStream);
    PadForm2Records records(*controlStream);
    Differences differences(*zeros, *runs, *bytes);

    uint64_t produced = 0;
    for (;;) {
        PadForm2Record record;
        const Form2Read r = records.Next(record);
        if (r == Form2Read::End) break;
        if (r != Form2Read::Ok) return PadOutcome::PadDamaged;
        const uint64_t diffCount = record.DiffCount, extraCount = record.ExtraCount;
        // A record that would run past TargetSize means a damaged PAD file; stop before writing
        // what could never be used.
        if (diffCount > targetSize - produced || extraCount > targetSize - produced - diffCount)
            return PadOutcome::PadDamaged;
        if (diffCount > 0 && !source) return PadOutcome::PadDamaged;  // nothing to read from
        uint64_t from = record.Offset;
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
    }
    if (produced != targetSize || !differences.AtEnd() || !extra.AtEnd()) return PadOutcome::PadDamaged;
    return PadOutcome::Done;
}

}  // namespace mendlet
