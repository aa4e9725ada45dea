#pragma once
// Builds the second form's body for tests: controls given number by number (damaged ones too),
// the differences and the extra bytes as they are, each packed with zstd. Not shipped.

#include <cstdint>
#include <string>
#include <vector>

namespace mendlet::test {

// raw packed as one zstd frame; windowLog 0 leaves zstd's own choice. unknownSize leaves the
// content size out of the frame, so that the window it names is the one asked for.
std::string ZstdPacked(const std::string& raw, int windowLog = 0, bool unknownSize = false);

// The streams for difference bytes given as they are stored: each stretch of non-zero bytes is
// one run (so a carry never crosses a zero byte), appended to zeros, runs and bytes.
void SplitDifferences(const std::string& differences, std::string& zeros, std::string& runs, std::string& bytes);

struct Form2Body {
    std::string controls, differences, extra;

    Form2Body& Number(uint64_t value);  // one LEB128 number of the controls
    Form2Body& Record(uint64_t diffCount, int64_t seek, uint64_t extraCount);
    // The opening byte, the sizes and the packed streams, for after a header.
    std::string Bytes() const;
    // The same from the five streams, packed as given: controls, zeros, runs, bytes, extra.
    static std::string Bytes(const std::vector<std::string>& packed);
    // The differences split into zeros, runs and bytes, each packed.
    static std::vector<std::string> PackedDifferences(const std::string& differences);
};

}  // namespace mendlet::test
