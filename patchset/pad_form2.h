#pragma once
// The second form of PAD file: the same header as the first, then a body of three zstd-packed
// streams, in the manner of bsdiff. Each record of the controls takes a range of the old copy
// and adds difference bytes to it (mostly zeros, which pack to almost nothing), then carries
// new bytes. The first form's reader stops at the body's opening byte, which is no command.
//
//   offset h = 10 + NameLength, after the header:
//   h        1 byte   'Z', opens the second form's body
//   h + 1    8 bytes  ControlsPacked, little-endian: packed size of the controls
//   h + 9    8 bytes  DifferencesPacked
//   h + 17   8 bytes  ExtraPacked
//   h + 25   the three packed streams, in that order, each zstd frames; the file ends with them
//
// Unpacked, the controls are records of three LEB128 numbers until the stream ends:
//   DiffCount N, Seek (zigzag: the old copy's offset S minus where the last record's range
//   ended, 0 at first), ExtraCount M.  The record produces N bytes, old[S + i] + the next
//   difference byte (modulo 256), then the next M bytes of the extra stream. N and M are at
//   most 2^32 - 1. The differences hold exactly the sum of N bytes, the extra stream the sum of
//   M, and together they produce exactly TargetSize bytes.

#include <cstdint>
#include <string>

namespace mendlet {

constexpr uint8_t kPadForm2 = 'Z';
constexpr uint32_t kPadForm2Prefix = 25;  // the opening byte and the three sizes

// The window a packed stream may use at most: the updater refuses larger ones, which keeps
// its memory bounded whatever the file's size.
constexpr int kPadForm2WindowLog = 23;

struct PadForm2Sizes {
    uint64_t Controls = 0;
    uint64_t Differences = 0;
    uint64_t Extra = 0;
};

// The opening byte and the three sizes; the caller appends the packed streams.
void AppendPadForm2Prefix(std::string& out, const PadForm2Sizes& sizes);
// The sizes from the 24 bytes after the opening byte.
PadForm2Sizes ParsePadForm2Sizes(const uint8_t* bytes);

// One LEB128 number.
void AppendVarint(std::string& out, uint64_t value);
inline uint64_t ZigZag(int64_t value) {
    return (static_cast<uint64_t>(value) << 1) ^ static_cast<uint64_t>(value >> 63);
}
inline int64_t UnZigZag(uint64_t value) {
    return static_cast<int64_t>(value >> 1) ^ -static_cast<int64_t>(value & 1);
}

}  // namespace mendlet
