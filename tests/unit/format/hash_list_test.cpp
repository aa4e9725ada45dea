#include "format/hash_list.h"
#include "format/hashes.h"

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

// Every field of every entry, so that a round trip that drops or swaps one shows.
void ExpectSameEntries(const std::vector<HashEntry>& read, const std::vector<HashEntry>& written) {
    ASSERT_EQ(read.size(), written.size());
    for (size_t i = 0; i < read.size(); ++i) {
        SCOPED_TRACE(written[i].Path);
        EXPECT_EQ(read[i].Path, written[i].Path);
        EXPECT_EQ(read[i].Size, written[i].Size);
        EXPECT_EQ(read[i].Hash, written[i].Hash);
        EXPECT_EQ(read[i].Kind, written[i].Kind);
        EXPECT_EQ(read[i].TargetSize, written[i].TargetSize);
        EXPECT_EQ(read[i].FileTime, written[i].FileTime);
        EXPECT_EQ(read[i].TargetName, written[i].TargetName);
        EXPECT_EQ(read[i].Base, written[i].Base);
        EXPECT_EQ(read[i].WholeHash, written[i].WholeHash);
    }
}

std::string WithoutCarriageReturns(const std::string& text) {
    std::string lf;
    for (char c : text)
        if (c != '\r') lf += c;
    return lf;
}

TEST(HashList, WrittenListReadsBack) {
    const std::string h(64, 'a'), z(64, '0'), f(64, 'f');
    HashList list;
    list.FromVersion = "FIRST";
    list.UpdateLanguage = "";  // an update for every language
    list.ToVersion = "1.02 beta";
    list.Controls = {{"data.bin", 0, z}, {"data\\Update.txt", 0, f}};
    list.Pads = {{"data\\CD_1.0\\tamsel.pad", 0, h, 'P', 906702, 0x2F7C85AA, "tamsel.exe"},
                 {"data\\CD_1.01\\a file.pad", 0, z, 'D', 0, 0, "a file.txt"},
                 {"data\\CD_1.0\\x|y.pad", 0, f, 'A', UINT32_MAX, UINT32_MAX, "tq70.mrf"}};
    list.Produced = {{"data\\CD_1.0\\tamsel.pad", 39, h}};
    list.Sources = {{"data\\CD_1.0\\tamsel.pad", 4294967296, f}};
    list.Sources[0].WholeHash = h;
    list.Game = {{"tamsel.exe", 39, h}, {"a file.txt", 0, z}, {"tq00.mrf", 4294967296, f}};
    // One file on the discs of both bases.
    list.Same.resize(3);
    list.Same[0].Path = "tq00.mrf", list.Same[0].Base = "1.0";
    list.Same[1].Path = "a file.txt", list.Same[1].Base = "1.0";
    list.Same[2].Path = "TQ00.MRF", list.Same[2].Base = "1.01";
    const std::string text = FormatHashList(list);
    EXPECT_TRUE(text.starts_with("mendlet-hashes 4\r\nfrom FIRST\r\nlanguage \r\nto 1.02 beta\r\nfile " + z +
                                 " data.bin\r\nfile " + f + " data\\Update.txt\r\npad "))
        << text;
    EXPECT_NE(text.find("\r\npad " + h + " P 906702 796689834 data\\CD_1.0\\tamsel.pad|tamsel.exe\r\n"), std::string::npos);
    EXPECT_NE(text.find("\r\npad " + z + " D 0 0 data\\CD_1.01\\a file.pad|a file.txt\r\n"), std::string::npos);
    EXPECT_NE(text.find("\r\nnew 39 " + h + " data\\CD_1.0\\tamsel.pad\r\n"), std::string::npos);
    EXPECT_NE(text.find("\r\nold 4294967296 " + f + " " + h + " data\\CD_1.0\\tamsel.pad\r\n"), std::string::npos);
    EXPECT_NE(text.find("\r\ngame 39 " + h + " tamsel.exe\r\ngame 0 " + z + " a file.txt\r\n"), std::string::npos);
    EXPECT_TRUE(text.ends_with("\r\nsame 1.0 tq00.mrf\r\nsame 1.0 a file.txt\r\nsame 1.01 TQ00.MRF\r\n")) << text;

    for (const std::string& form : {text, WithoutCarriageReturns(text) + "\n\n"}) {  // LF alone, blank lines
        HashList read;
        ASSERT_TRUE(ParseHashList(form, read));
        EXPECT_EQ(read.Version, kHashListVersion);
        EXPECT_EQ(read.FromVersion, "FIRST");
        EXPECT_EQ(read.UpdateLanguage, "");
        EXPECT_EQ(read.ToVersion, "1.02 beta");
        ExpectSameEntries(read.Controls, list.Controls);
        ExpectSameEntries(read.Pads, list.Pads);  // a "|" in the path: the target starts after the last
        ExpectSameEntries(read.Produced, list.Produced);
        ExpectSameEntries(read.Sources, list.Sources);
        ExpectSameEntries(read.Game, list.Game);
        ExpectSameEntries(read.Same, list.Same);
        const HashIndex produced(read.Produced);
        const HashEntry* found = produced.Find("DATA\\cd_1.0\\TAMSEL.PAD");
        ASSERT_NE(found, nullptr);
        EXPECT_EQ(found->Size, 39u);
        EXPECT_EQ(produced.Find("data\\CD_1.01\\a file.pad"), nullptr);
    }
}

// Media built before the list bound the PAD headers are still read, for what they do say.
TEST(HashList, VersionTwoIsStillRead) {
    const std::string h(64, 'c');
    HashList read;
    ASSERT_TRUE(ParseHashList("mendlet-hashes 2\r\npad " + h + " data\\CD_1.0\\a file.pad\r\nnew 7 " + h +
                                  " data\\CD_1.0\\a file.pad\r\nold 9 " + h + " data\\CD_1.0\\a file.pad\r\n",
                              read));
    EXPECT_EQ(read.Version, 2u);
    EXPECT_TRUE(read.Controls.empty());
    ASSERT_EQ(read.Pads.size(), 1u);
    EXPECT_EQ(read.Pads[0].Path, "data\\CD_1.0\\a file.pad");  // the rest of the line
    EXPECT_EQ(read.Pads[0].Kind, 0);
    EXPECT_EQ(read.Pads[0].TargetName, "");
    ASSERT_EQ(read.Sources.size(), 1u);
    EXPECT_EQ(read.Sources[0].Size, 9u);

    // And written back in its own form.
    const std::string again = FormatHashList(read);
    EXPECT_TRUE(again.starts_with("mendlet-hashes 2\r\npad " + h + " data\\CD_1.0\\a file.pad\r\n")) << again;
    HashList twice;
    ASSERT_TRUE(ParseHashList(again, twice));
    EXPECT_EQ(twice.Version, 2u);
    ExpectSameEntries(twice.Pads, read.Pads);
}

// A list that names the old copies by their fingerprints alone: its updates read them from the
// discs, as they always did.
TEST(HashList, VersionThreeIsStillRead) {
    const std::string h(64, 'c'), f(64, 'f');
    const std::string text = "mendlet-hashes 3\r\nfrom FIRST\r\nlanguage English\r\nto 1.02\r\nold 9 " + h +
                             " data\\CD_1.0\\a file.pad\r\n";
    HashList read;
    ASSERT_TRUE(ParseHashList(text, read));
    EXPECT_EQ(read.Version, 3u);
    ASSERT_EQ(read.Sources.size(), 1u);
    EXPECT_EQ(read.Sources[0].Path, "data\\CD_1.0\\a file.pad");
    EXPECT_EQ(read.Sources[0].Hash, h);
    EXPECT_EQ(read.Sources[0].WholeHash, "");
    EXPECT_EQ(FormatHashList(read), text);  // and written back in its own form
    read.Sources[0].WholeHash = f;
    EXPECT_EQ(FormatHashList(read), text);
}

TEST(HashList, TextsThatAreNoListAreRefused) {
    const std::string h(64, 'c');
    const std::string v2 = "mendlet-hashes 2\r\n";
    const std::string v3 = "mendlet-hashes 3\r\nfrom FIRST\r\nlanguage English\r\nto 1.02\r\n";
    const std::string v4 = "mendlet-hashes 4\r\nfrom FIRST\r\nlanguage English\r\nto 1.02\r\n";
    const std::string pad = "pad " + h + " ";
    for (const std::string& text : std::vector<std::string>{
             "",
             "mendlet-hashes 1\r\n",  // a list of whole-file hashes, made before piece hashes
             "mendlet-hashes 4\r\n",  // no header
             "mendlet-hashes 5\r\n",
             "pad " + h + " a.pad\r\n",                       // no first line
             v2 + "sha pad " + h + " a.pad",                  // unknown entry
             v2 + "pad " + h.substr(1) + " a.pad",            // 63 digits
             v2 + "pad " + std::string(64, 'C') + " a.pad",   // upper case
             v2 + "pad " + std::string(63, 'c') + "g a.pad",  // not hex
             v2 + "pad " + h,                                 // no path
             v2 + "pad " + h + " ",                           // empty path
             v2 + "new -1 " + h + " a.pad",
             v2 + "new +1 " + h + " a.pad",
             v2 + "new 18446744073709551616 " + h + " a.pad",  // above 64 bits
             v2 + "old x " + h + " a.pad",
             v2 + "new " + h + " a.pad",                        // no size
             v2 + "pad " + h + " a.pad\r\npad " + h + " A.PAD",  // twice
             v2 + "file " + h + " data.bin",                    // control files came with version 3
             v2 + "from FIRST\r\n",
             // Version 3's header: the three lines, in this order, right after the first.
             "mendlet-hashes 3\r\n",
             "mendlet-hashes 3\r\nfrom FIRST\r\nlanguage English\r\n",                   // no "to"
             "mendlet-hashes 3\r\nfrom FIRST\r\nto 1.02\r\nlanguage English\r\n",        // out of order
             "mendlet-hashes 3\r\n\r\nfrom FIRST\r\nlanguage English\r\nto 1.02\r\n",    // a blank line first
             "mendlet-hashes 3\r\nFrom FIRST\r\nlanguage English\r\nto 1.02\r\n",        // another spelling
             "mendlet-hashes 3\r\nfromFIRST\r\nlanguage English\r\nto 1.02\r\n",         // no blank
             "mendlet-hashes 3\r\nfile " + h + " data.bin\r\nfrom FIRST\r\nlanguage English\r\nto 1.02\r\n",
             v3 + "to 1.03\r\n",  // a header line again
             // Version 3's entries.
             v3 + pad + "X 5 0 a.pad|a.exe",  // no such kind
             v3 + pad + "p 5 0 a.pad|a.exe",
             v3 + pad + "PA 5 0 a.pad|a.exe",
             v3 + pad + "P 4294967296 0 a.pad|a.exe",  // TargetSize above 32 bits
             v3 + pad + "P 5 4294967296 a.pad|a.exe",  // FileTime above 32 bits
             v3 + pad + "P -5 0 a.pad|a.exe",
             v3 + pad + "P 5 0x1 a.pad|a.exe",
             v3 + pad + "P 5 a.pad|a.exe",   // no time
             v3 + pad + "P 5 0 a.pad",       // no "|"
             v3 + pad + "P 5 0 a.pad|",      // empty target
             v3 + pad + "P 5 0 |a.exe",      // empty path
             v3 + pad + "a.pad",             // version 2's form
             v3 + pad + "P 5 0 a.pad|a.exe\r\n" + pad + "D 0 0 A.PAD|b.exe",  // twice
             v3 + "file " + h,
             // Version 4 names each old copy whole too.
             v4 + "old 9 " + h + " a.pad",  // no piece hash
             v4 + "old 9 " + h + " " + h.substr(1) + " a.pad",
             v3 + "file " + h.substr(2) + " data.bin",
             v3 + "file " + h + " data.bin\r\nfile " + h + " DATA.BIN",  // twice
             // Every file of the new game, and those a base's discs hold as they are.
             v2 + "game 5 " + h + " a.dll",  // came with version 3
             v2 + "same 1.0 a.dll",
             v3 + "game 5 " + h + " Bin\\a.dll",  // a name, not a path: its folder follows from it
             v3 + "game 5 " + h + " ..",
             v3 + "game 5 " + h + " con.dll",
             v3 + "game 5 " + h + " a.dll.",
             v3 + "game " + h + " a.dll",  // no size
             v3 + "game 5 " + h,           // no name
             v3 + "game 5 " + h.substr(1) + " a.dll",
             v3 + "game 5 " + h + " a.dll\r\ngame 6 " + h + " A.DLL",  // twice
             v3 + "same 1.0 a.dll\r\nsame 1.0 A.DLL",                 // twice for one base
             v3 + "same 1.0 Resources\\tq00.mrf",
             v3 + "same 1.0 ../a.dll",
             v3 + "same 1.0",
             v3 + "same 1.0 ",
             v3 + "same  a.dll",  // no base
         }) {
        SCOPED_TRACE(text);
        HashList list;
        EXPECT_FALSE(ParseHashList(text, list));
    }
}

// A medium may hold thousands of PAD files and the updater looks each one up: the parse and
// the index must stay linear. A quadratic parse of this list would not end in any test's time.
TEST(HashList, ALargeListReadsAndIndexesWhole) {
    constexpr size_t kEntries = 100000;
    const std::string h(64, 'e');
    HashList list;
    list.FromVersion = "ALL", list.UpdateLanguage = "English", list.ToVersion = "1.5";
    for (size_t i = 0; i < kEntries; ++i) {
        // Built by appending: GCC 12's -Wrestrict misfires on "f" + text in an optimised build.
        std::string path = "data\\CD_1.0\\f", target = "f";
        path += std::to_string(i);
        path += ".pad";
        target += std::to_string(i);
        target += ".dll";
        list.Pads.push_back({path, 0, h, 'A', static_cast<uint32_t>(i), 0x2F7C85AA, target});
        list.Produced.push_back({path, i, h});
    }
    const std::string text = FormatHashList(list);
    HashList read;
    ASSERT_TRUE(ParseHashList(text, read));
    ASSERT_EQ(read.Pads.size(), kEntries);
    ASSERT_EQ(read.Produced.size(), kEntries);
    const HashIndex pads(read.Pads);
    EXPECT_TRUE(pads.Unique());
    for (size_t i = 0; i < kEntries; i += 997) {
        const HashEntry* found = pads.Find("DATA\\cd_1.0\\F" + std::to_string(i) + ".PAD");
        ASSERT_NE(found, nullptr) << i;
        EXPECT_EQ(found->TargetSize, i);
    }
    EXPECT_EQ(pads.Find("data\\CD_1.0\\f100000.pad"), nullptr);
    // One path twice, the second at the very end, in other letters.
    EXPECT_FALSE(ParseHashList(text + "new 1 " + h + " DATA\\CD_1.0\\F0.PAD\r\n", read));
}

TEST(HashList, IndexFindsWithoutRegardToCase) {
    const std::string h(64, 'b');
    const std::vector<HashEntry> entries = {{"data\\CD_1.0\\a.pad", 1, h}, {"data\\CD_1.0\\B.pad", 2, h}};
    const HashIndex index(entries);
    EXPECT_TRUE(index.Unique());
    EXPECT_EQ(index.Find("DATA\\cd_1.0\\A.PAD"), &entries[0]);
    EXPECT_EQ(index.Find("data\\CD_1.0\\b.pad"), &entries[1]);
    EXPECT_EQ(index.Find("data\\CD_1.0\\c.pad"), nullptr);
    EXPECT_EQ(index.Find("data\\CD_1.0\\a.pa"), nullptr);
    const std::vector<HashEntry> twice = {{"a.pad", 1, h}, {"A.PAD", 2, h}};
    EXPECT_FALSE(HashIndex(twice).Unique());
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
