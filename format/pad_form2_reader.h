#pragma once
// The one reader of the second form's body (format/pad_form2.h), strict: the engine applies
// through it and mendlet-pack's show describes through it, so that both judge a file alike. It
// reads the PAD file through FileStream; the zstd contexts and the buffers of packed bytes are
// the caller's, who may keep them from one file to the next.

#include <zstd.h>

#include <cstdint>
#include <memory>

#include "format/pad_form2.h"
#include "platform/file_stream.h"

namespace mendlet {

// No stream, seek or old copy's offset of the form reaches this far: larger numbers in a file
// are damage, and sums of them cannot overflow.
constexpr uint64_t kPadForm2Limit = uint64_t{1} << 40;

enum class Form2Read {
    Ok,
    End,      // the stream is over, where it may end
    Cut,      // it ends inside a number, a record, or a pair
    Damaged,  // see Broken(): a number over 64 bits, a rule of the form broken, a stream not unpacked
};

// Where each packed stream lies in the file.
struct PadForm2Layout {
    PadForm2Sizes Sizes;
    uint64_t Start[kPadForm2Streams] = {};
};

enum class PadForm2LayoutRead {
    Ok,
    Short,     // the file ends inside the opening byte and the sizes
    NotForm2,  // the body opens with another byte
    Mismatch,  // the streams do not fill the rest of the file exactly (Sizes is read)
    Failed,    // a read or seek failed
};

// The opening byte at bodyOffset and the sizes after it.
PadForm2LayoutRead ReadPadForm2Layout(FileStream& pad, uint64_t bodyOffset, PadForm2Layout& layout);

// One packed stream of the body, unpacked on demand: zstd frames one after the other, none of
// them cut short or naming a window over kPadForm2WindowLog. The streams share the PAD file's
// handle, so each seeks to its own place before it reads.
class PackedStream {
public:
    // context: a fresh or reset one, or null (then the stream is not Usable); buffer: room for
    // the packed bytes read at once. Both stay the caller's and outlive this.
    PackedStream(FileStream& file, uint64_t start, uint64_t size, ZSTD_DCtx* context, uint8_t* buffer,
                 uint32_t capacity);
    PackedStream(const PackedStream&) = delete;
    PackedStream& operator=(const PackedStream&) = delete;

    bool Usable() const { return context_ && !failed_; }

    // Up to size bytes into out; got is 0 only at the stream's end. False when the stream is
    // damaged or cannot be read.
    bool Fill(uint8_t* out, uint32_t size, uint32_t& got);
    // Exactly size bytes, or false.
    bool Take(uint8_t* out, uint32_t size);
    // True when nothing is left: no packed byte, no unpacked byte, no open frame.
    bool AtEnd();

private:
    bool Refill();
    bool Fail() {
        failed_ = true;
        return false;
    }

    FileStream& file_;
    uint64_t next_;  // where the next packed bytes are in the file
    uint64_t left_;  // packed bytes not yet read
    uint8_t* buffer_;
    uint32_t capacity_;
    ZSTD_inBuffer in_{nullptr, 0, 0};
    ZSTD_DCtx* context_;
    bool frameOpen_ = false;
    bool failed_ = false;
};

// The LEB128 numbers of an unpacked stream, parsed from a buffer of their own.
class PackedNumbers {
public:
    explicit PackedNumbers(PackedStream& from);

    Form2Read Next(uint64_t& value) {
        value = 0;
        for (int shift = 0;; shift += 7) {
            if (next_ == end_) {
                const Form2Read r = Refill();
                if (r != Form2Read::Ok) return r == Form2Read::End && shift > 0 ? Form2Read::Cut : r;
            }
            const uint8_t byte = *next_++;
            if (shift == 63 && byte > 1) return TooLarge();
            value |= uint64_t{byte & 0x7Fu} << shift;
            if (!(byte & 0x80)) return Form2Read::Ok;
            if (shift == 63) return TooLarge();
        }
    }
    const char* Broken() const { return broken_; }

private:
    Form2Read Refill();  // Ok with bytes in the buffer, End, or Damaged
    Form2Read TooLarge() {
        broken_ = "a number over 64 bits";
        return Form2Read::Damaged;
    }

    PackedStream& from_;
    std::unique_ptr<uint8_t[]> buffer_;
    const uint8_t* next_ = nullptr;
    const uint8_t* end_ = nullptr;
    const char* broken_ = nullptr;
};

// One record of the controls, its range of the old copy placed.
struct PadForm2Record {
    uint64_t DiffCount = 0;   // bytes of the old copy from Offset, each with its difference added
    uint64_t Offset = 0;      // in the old copy
    uint64_t ExtraCount = 0;  // then as many bytes of Extra
};

class PadForm2Records {
public:
    explicit PadForm2Records(PackedStream& controls) : numbers_(controls) {}

    // End only where a record may begin.
    Form2Read Next(PadForm2Record& record);
    const char* Broken() const { return broken_ ? broken_ : numbers_.Broken(); }

private:
    PackedNumbers numbers_;
    uint64_t oldAt_ = 0;  // where the last record's range of the old copy ended
    const char* broken_ = nullptr;
};

// The difference bytes as pairs of a stretch of old bytes kept as they are and a run of changed
// ones, from the Zeros and Runs streams side by side.
class DifferencePairs {
public:
    DifferencePairs(PackedStream& zeros, PackedStream& runs) : zeros_(zeros), runs_(runs) {}

    // End only when both streams end together.
    Form2Read Next(uint64_t& kept, uint64_t& run) {
        uint64_t step = 0;
        Form2Read r = zeros_.Next(step);
        if (r == Form2Read::End) {
            r = runs_.Next(run);
            if (r == Form2Read::Ok) return Form2Read::Cut;  // a run without its stretch
            return r;
        }
        if (r != Form2Read::Ok) return r;
        if ((r = runs_.Next(run)) != Form2Read::Ok) return r == Form2Read::End ? Form2Read::Cut : r;
        if (step < lastRun_) {
            broken_ = "a step shorter than the run before it";
            return Form2Read::Damaged;
        }
        kept = step - lastRun_;
        lastRun_ = run;
        return Form2Read::Ok;
    }
    const char* Broken() const { return broken_ ? broken_ : zeros_.Broken() ? zeros_.Broken() : runs_.Broken(); }

private:
    PackedNumbers zeros_, runs_;
    uint64_t lastRun_ = 0;  // the length of the run before, where the next step is counted from
    const char* broken_ = nullptr;
};

}  // namespace mendlet
