#include <gtest/gtest.h>

#include "format/hashes.h"
#include "platform/memory_stream.h"

namespace mendlet {
namespace {

std::vector<uint8_t> Pattern(size_t size) {
    std::vector<uint8_t> bytes(size);
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(i * 131 + i / 7919);
    return bytes;
}

// The file's hash equals the hash of its bytes, around the ends of pieces, with one hasher kept
// from file to file, larger and smaller ones in turn.
TEST(FileHasher, EqualsThePieceHashOfTheBytes) {
    FileHasher hasher;
    for (const size_t size : {size_t{0}, size_t{1}, size_t{kHashPieceSize}, size_t{kHashPieceSize} + 1,
                              size_t{16} * kHashPieceSize + 3, size_t{2}, size_t{41} * kHashPieceSize - 5, size_t{7}}) {
        SCOPED_TRACE(size);
        const std::vector<uint8_t> bytes = Pattern(size);
        MemoryStream file(bytes);
        std::string hex;
        uint64_t reported = 0;
        ASSERT_TRUE(hasher.Hash(file, size, hex, [&](uint32_t n) { reported += n; }));
        EXPECT_EQ(hex, PieceHash(bytes));
        EXPECT_EQ(reported, size);
    }
}

// A file that is shorter or longer than the list says is not the listed file.
TEST(FileHasher, AFileOfAnotherSizeHasNoHash) {
    const std::vector<uint8_t> bytes = Pattern(3 * kHashPieceSize);
    for (const size_t said : {bytes.size() - 1, bytes.size() + 1}) {
        SCOPED_TRACE(said);
        MemoryStream file(bytes);
        std::string hex;
        EXPECT_FALSE(FileHasher().Hash(file, said, hex));
    }
}

}  // namespace
}  // namespace mendlet
