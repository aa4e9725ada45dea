#include "format/hash_list.h"

#include <gtest/gtest.h>

#include "platform/memory_stream.h"

namespace mendlet {
namespace {

std::span<const uint8_t> Bytes(const std::string& text) {
    return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

// BLAKE2b-256's published values (RFC 7693's algorithm with a 32-byte digest).
TEST(HashList, HashIsBlake2b256) {
    EXPECT_EQ(HashHex(Bytes("")), "0e5751c026e543b2e8ab2eb06099daa1d1e5df47778f7787faab45cdf12fe3a8");
    EXPECT_EQ(HashHex(Bytes("abc")), "bddd813c634239723171ef3fee98579b94964e3bb1cb3e427262c8c068d52319");
    Blake2b pieces;
    pieces.Update("a", 1);
    pieces.Update("bc", 2);
    EXPECT_EQ(pieces.FinalHex(), HashHex(Bytes("abc")));
}

// A produced file's hash: the hashes of its 256 KiB pieces, then its size. Checked against the
// same built from HashHex, so that a piece cut in the wrong place or a size left out shows.
TEST(HashList, PieceHashHashesThePiecesHashesAndTheSize) {
    const auto hashOfPieces = [](const std::string& bytes) {
        std::string joined;
        for (size_t at = 0; at < bytes.size(); at += kHashPieceSize) {
            const std::string hex = HashHex(Bytes(bytes.substr(at, kHashPieceSize)));
            for (size_t i = 0; i < hex.size(); i += 2) joined += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
        }
        for (int i = 0; i < 8; ++i) joined += static_cast<char>(static_cast<uint64_t>(bytes.size()) >> (8 * i));
        return HashHex(Bytes(joined));
    };
    std::string big(3 * kHashPieceSize + 17, '\0');
    for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 31 + i / 4099);
    for (const std::string& bytes :
         {std::string(), std::string("abc"), big.substr(0, kHashPieceSize), big.substr(0, kHashPieceSize + 1), big}) {
        SCOPED_TRACE(bytes.size());
        EXPECT_EQ(PieceHash(Bytes(bytes)), hashOfPieces(bytes));
    }
    EXPECT_NE(PieceHash(Bytes(big)), HashHex(Bytes(big)));
}

TEST(HashList, WrittenListReadsBack) {
    HashList list;
    const std::string h(64, 'a');
    list.Pads = {{"data\\CD_1.0\\tamsel.pad", 0, h}, {"data\\CD_1.01\\a file.pad", 0, std::string(64, '0')}};
    list.Produced = {{"data\\CD_1.0\\tamsel.pad", 39, h}};
    list.Sources = {{"data\\CD_1.0\\tamsel.pad", 4294967296, std::string(64, 'f')}};
    const std::string text = FormatHashList(list);
    EXPECT_EQ(text.substr(0, 18), "mendlet-hashes 2\r\n");
    EXPECT_NE(text.find("\r\npad " + h + " data\\CD_1.0\\tamsel.pad\r\n"), std::string::npos);
    EXPECT_NE(text.find("\r\nnew 39 " + h + " data\\CD_1.0\\tamsel.pad\r\n"), std::string::npos);

    for (const std::string& form : {text, [&] {
             std::string lf;  // LF alone, and blank lines
             for (char c : text)
                 if (c != '\r') lf += c;
             return lf + "\n\n";
         }()}) {
        HashList read;
        ASSERT_TRUE(ParseHashList(form, read));
        ASSERT_EQ(read.Pads.size(), 2u);
        EXPECT_EQ(read.Pads[1].Path, "data\\CD_1.01\\a file.pad");  // the rest of the line
        ASSERT_EQ(read.Sources.size(), 1u);
        EXPECT_EQ(read.Sources[0].Size, 4294967296u);
        const HashEntry* found = HashList::Find(read.Produced, "DATA\\cd_1.0\\TAMSEL.PAD");
        ASSERT_NE(found, nullptr);
        EXPECT_EQ(found->Size, 39u);
        EXPECT_EQ(HashList::Find(read.Produced, "data\\CD_1.01\\a file.pad"), nullptr);
    }
}

TEST(HashList, TextsThatAreNoListAreRefused) {
    const std::string h(64, 'c');
    const std::string first = "mendlet-hashes 2\r\n";
    for (const std::string& text : std::vector<std::string>{
             "",
             "mendlet-hashes 1\r\n",  // a list of whole-file hashes, made before piece hashes
             "mendlet-hashes 3\r\n",
             "pad " + h + " a.pad\r\n",                          // no first line
             first + "sha pad " + h + " a.pad",                  // unknown entry
             first + "pad " + h.substr(1) + " a.pad",            // 63 digits
             first + "pad " + std::string(64, 'C') + " a.pad",   // upper case
             first + "pad " + std::string(63, 'c') + "g a.pad",  // not hex
             first + "pad " + h,                                 // no path
             first + "pad " + h + " ",                           // empty path
             first + "new -1 " + h + " a.pad",
             first + "new +1 " + h + " a.pad",
             first + "new 18446744073709551616 " + h + " a.pad",  // above 64 bits
             first + "old x " + h + " a.pad",
             first + "new " + h + " a.pad",                        // no size
             first + "pad " + h + " a.pad\r\npad " + h + " A.PAD",  // twice
         }) {
        SCOPED_TRACE(text);
        HashList list;
        EXPECT_FALSE(ParseHashList(text, list));
    }
}

TEST(HashList, FingerprintSamplesBlocksFromFirstToLastByte) {
    EXPECT_TRUE(FingerprintBlocks(0).empty());
    const uint64_t small = uint64_t{kFingerprintBlocks} * kFingerprintBlockSize;
    EXPECT_EQ(FingerprintBlocks(small), (std::vector<std::pair<uint64_t, uint32_t>>{{0, static_cast<uint32_t>(small)}}));
    for (uint64_t size : {small + 1, uint64_t{700} << 20, uint64_t{5} << 30}) {
        SCOPED_TRACE(size);
        const auto blocks = FingerprintBlocks(size);
        ASSERT_EQ(blocks.size(), kFingerprintBlocks);
        EXPECT_EQ(blocks.front().first, 0u);
        EXPECT_EQ(blocks.back().first + blocks.back().second, size);
        for (size_t i = 1; i < blocks.size(); ++i) EXPECT_GE(blocks[i].first, blocks[i - 1].first + 1);
    }
}

TEST(HashList, FingerprintOfAFileEqualsThatOfItsBytes) {
    std::string bytes(300000, '\0');
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7 + i / 4096);
    const std::string expected = FingerprintBytes(Bytes(bytes));
    MemoryStream file(std::vector<uint8_t>(bytes.begin(), bytes.end()));
    std::string got;
    ASSERT_TRUE(FingerprintFile(file, bytes.size(), got));
    EXPECT_EQ(got, expected);

    // A byte in a sampled block, and the size, change it; one between blocks does not.
    std::string changed = bytes;
    changed[bytes.size() - 1] ^= 1;
    EXPECT_NE(FingerprintBytes(Bytes(changed)), expected);
    EXPECT_NE(FingerprintBytes(Bytes(bytes + "x")), expected);
    const auto blocks = FingerprintBlocks(bytes.size());
    changed = bytes;
    changed[blocks[0].second + 1] ^= 1;
    EXPECT_EQ(FingerprintBytes(Bytes(changed)), expected);

    // A file shorter than it is said to be has no fingerprint.
    MemoryStream shorter(std::vector<uint8_t>(bytes.begin(), bytes.end() - 1));
    EXPECT_FALSE(FingerprintFile(shorter, bytes.size(), got));
}

}  // namespace
}  // namespace mendlet
