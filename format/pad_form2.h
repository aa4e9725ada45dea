#pragma once
// The second form of PAD file: the same header as the first, then a body of zstd-packed
// streams, in the manner of bsdiff. Each record of the controls takes a range of the old copy
// and adds difference bytes to it, then carries new bytes. The differences are mostly zeros:
// they are kept as runs of zeros and the bytes between them, each in a stream of its own,
// which packs far better than the bytes as they are. The first form's reader stops at the
// body's opening byte, which is no command; format/pad_form2_reader.h reads the rest.
//
//   offset h = 10 + NameLength, after the header:
//   h        1 byte    'Z', opens the second form's body
//   h + 1    5 x 8     the packed size of each stream, little-endian, in this order:
//                      Controls, Zeros, Runs, Bytes, Extra
//   h + 41   the five packed streams, in that order, each zstd frames; the file ends with them
//
// Unpacked, the controls are records of three LEB128 numbers until the stream ends:
//   DiffCount N, Seek (zigzag: the old copy's offset S minus where the last record's range
//   ended, 0 at first), ExtraCount M.  The record produces N bytes of the old copy from S with
//   the next N difference bytes added, then the next M bytes of Extra. N and M are at most
//   2^32 - 1.
// The difference bytes, all records' in one sequence, are pairs of a stretch of old bytes kept
// as they are and a run of changed ones: Zeros holds, per pair, LEB128 the distance from the
// start of the previous pair's run (the sequence's start at first) to the start of this one's,
// which is at least the previous run's length; Runs as many LEB128 run lengths L. Each run adds
// L bytes of Bytes to the old bytes as one little-endian number, the carry going from each byte
// to the next and dropped at the run's end: a moved address changes by the same amount each
// time, which a byte-wise difference would blur with carries. The streams hold exactly the
// difference bytes the records take and the extra bytes they carry, and the records produce
// exactly TargetSize bytes.

#include <cstdint>
#include <string>

namespace mendlet {

constexpr uint8_t kPadForm2 = 'Z';
constexpr uint32_t kPadForm2Streams = 5;
constexpr uint32_t kPadForm2Prefix = 1 + 8 * kPadForm2Streams;  // the opening byte and the sizes

// The window a packed stream may use at most: the updater refuses larger ones, which keeps
// its memory bounded whatever the file's size.
constexpr int kPadForm2WindowLog = 23;

enum PadForm2Stream { kForm2Controls, kForm2Zeros, kForm2Runs, kForm2Bytes, kForm2Extra };

struct PadForm2Sizes {
    uint64_t Packed[kPadForm2Streams] = {};  // by PadForm2Stream
};

// The opening byte and the five sizes; the caller appends the packed streams.
void AppendPadForm2Prefix(std::string& out, const PadForm2Sizes& sizes);
// The sizes from the bytes after the opening byte.
PadForm2Sizes ParsePadForm2Sizes(const uint8_t* bytes);

// Builds the Zeros, Runs and Bytes streams one difference byte at a time.
class DifferenceStreams {
public:
    // A byte outside any run: the old byte stays.
    void Keep();
    // The next byte of a run as it is stored; a run starts after a kept byte.
    void Add(uint8_t stored);
    // Closes the last pair; call once, after the last byte.
    void Finish();

    std::string zeros, runs, bytes;

private:
    void ClosePair();
    uint64_t kept_ = 0, run_ = 0, lastRun_ = 0;
    bool open_ = false;
};

// One LEB128 number.
void AppendVarint(std::string& out, uint64_t value);
inline uint64_t ZigZag(int64_t value) {
    return (static_cast<uint64_t>(value) << 1) ^ static_cast<uint64_t>(value >> 63);
}
inline int64_t UnZigZag(uint64_t value) {
    return static_cast<int64_t>(value >> 1) ^ -static_cast<int64_t>(value & 1);
}

}  // namespace mendlet
