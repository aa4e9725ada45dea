/*
 * Writes and reads the numbers of the second form's body byte by byte, lowest first, so the result
 * does not depend on the machine's byte order.
 */
#include "patchset/pad_form2.h"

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
    AppendU64(out, sizes.Controls);
    AppendU64(out, sizes.Differences);
    AppendU64(out, sizes.Extra);
}

PadForm2Sizes ParsePadForm2Sizes(const uint8_t* bytes) {
    return PadForm2Sizes{U64At(bytes), U64At(bytes + 8), U64At(bytes + 16)};
}

// 300 becomes AC 02: its low seven bits, 2C, with the top bit set for more to come, then 2. Zero
// still takes one byte.
void AppendVarint(std::string& out, uint64_t value) {
    while (value >= 0x80) {
        out += static_cast<char>((value & 0x7F) | 0x80);
        value >>= 7;
    }
    out += static_cast<char>(value);
}

}  // namespace mendlet
