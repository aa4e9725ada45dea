/*
 * Encodes the numbers of PAD form 2: fixed 64-bit sizes in the prefix, and varint pairs that place
 * each run of stored bytes.
 */
#include "format/pad_form2.h"

namespace mendlet {
namespace {

void AppendU64(std::string& out, uint64_t value) {
    for (int i = 0; i < 8; ++i) out += static_cast<char>(value >> (8 * i) & 0xFF);
}

uint64_t U64At(const uint8_t* bytes) {
    uint64_t value = 0;
    for (int i = 7; i >= 0; --i) value = value << 8 | bytes[i];
    return value;
}

}  // namespace

void AppendPadForm2Prefix(std::string& out, const PadForm2Sizes& sizes) {
    out += static_cast<char>(kPadForm2);
    for (uint64_t size : sizes.Packed) AppendU64(out, size);
}

PadForm2Sizes ParsePadForm2Sizes(const uint8_t* bytes) {
    PadForm2Sizes sizes;
    for (uint32_t i = 0; i < kPadForm2Streams; ++i) sizes.Packed[i] = U64At(bytes + 8 * i);
    return sizes;
}

void DifferenceStreams::Keep() {
    if (run_ > 0) ClosePair();
    ++kept_;
    open_ = true;
}

void DifferenceStreams::Add(uint8_t stored) {
    ++run_;
    bytes += static_cast<char>(stored);
    open_ = true;
}

// The first number counts from the start of the previous run, not its end: two Add, three Keep,
// one Add and Finish write (0, 2) and (5, 1).
void DifferenceStreams::ClosePair() {
    AppendVarint(zeros, lastRun_ + kept_);
    AppendVarint(runs, run_);
    lastRun_ = run_;
    kept_ = run_ = 0;
    open_ = false;
}

void DifferenceStreams::Finish() {
    if (open_) ClosePair();
}

void AppendVarint(std::string& out, uint64_t value) {
    // Seven bits a byte, lowest first, the high bit set while more follow: 300 becomes 0xAC 0x02.
    while (value >= 0x80) {
        out += static_cast<char>((value & 0x7F) | 0x80);
        value >>= 7;
    }
    out += static_cast<char>(value);
}

}  // namespace mendlet
