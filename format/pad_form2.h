#pragma once
// The second form of PAD file: the same header as the first, then a body of zstd-packed
// streams, in the manner of bsdiff. Each record of the controls takes a range of the old copy
// and adds difference bytes to it, then carries new bytes. The differences are mostly zeros:
// they are kept as runs of zeros and the bytes between them, each in a stream of its own,
// which packs far better than the bytes as they are. The first form's reader stops at the
// body's opening byte, which is no command.
//
//   offset h = 10 + NameLength, after the header:
//   h        1 byte    'Z', opens the second form's body
//   h + 1    5 x 8     the packed size of each stream, little-endian, in this order:
//                      Controls, Zeros, Runs, Bytes, Extra
//   h + 41   the five packed streams, in that order, each zstd frames; the file ends with them
//
// Unpacked, the controls are records of three LEB128 numbers until the stream ends:
//   DiffCount N, Seek (zigzag: the old copy's offset S minus where the last record's range
//   ended, 0 at first), ExtraCount M.  The record produces N bytes, old[S + i] + the next
//   difference byte (modulo 256), then the next M bytes of Extra. N and M are at most 2^32 - 1.
// The difference bytes, all records' in one sequence, are pairs: Zeros holds LEB128 counts of
// zero bytes, Runs as many LEB128 counts of bytes then taken from Bytes. The streams hold
// exactly the difference bytes the records take and the extra bytes they carry, and the
// records produce exactly TargetSize bytes.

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

// The difference bytes as the Zeros, Runs and Bytes streams hold them, appended to those.
void SplitDifferences(const std::string& differences, std::string& zeros, std::string& runs, std::string& bytes);

// One LEB128 number.
void AppendVarint(std::string& out, uint64_t value);
inline uint64_t ZigZag(int64_t value) {
    return (static_cast<uint64_t>(value) << 1) ^ static_cast<uint64_t>(value >> 63);
}
inline int64_t UnZigZag(uint64_t value) {
    return static_cast<int64_t>(value >> 1) ^ -static_cast<int64_t>(value & 1);
}

}  // namespace mendlet
