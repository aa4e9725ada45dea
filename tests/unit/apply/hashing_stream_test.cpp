// The hash of a file as it is written, taken on another thread: it must be the hash of exactly
// the bytes the file took, however the writes fall across the hashing thread's pieces.
#include "apply/hashing_stream.h"

#include <gtest/gtest.h>

#include <span>

#include "support/fake_system.h"
#include "support/pad_writer.h"

namespace mendlet {
namespace {

using test::Fault;
using test::Op;

constexpr uint32_t kMiB = 1u << 20;

std::string HashOf(const std::string& bytes) {
    return PieceHash(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
}

TEST(HashingStream, HashesExactlyTheBytesTheFileTook) {
    const std::string bytes = test::Pattern(9 * kMiB + 12345, 7);
    struct Case {
        const char* what;
        std::vector<uint32_t> sizes;  // repeated until every byte is written
        int shortWrite;               // this write puts only half its bytes (0: none)
    };
    const Case cases[] = {
        {"whole pieces", {kMiB}, 0},
        {"writes across the pieces' ends", {kMiB - 3, 5, 999999, 1, 2 * kMiB + 7}, 0},
        {"more than the ring (8 MiB) holds at once", {9 * kMiB}, 0},
        {"small writes", {100000, 64, 3}, 0},
        {"a write the file took only half of", {kMiB / 2 + 1}, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::FakeSystem os;
        os.MakeDirs("C:\\");
        auto file = os.CreateAlways("C:\\new.bin");
        ASSERT_TRUE(file);
        if (c.shortWrite) os.FailNth(Op::Write, c.shortWrite, Fault::Short);
        std::string taken;
        {
            HashingStream written(*file);
            size_t at = 0;
            for (size_t i = 0; at < bytes.size(); ++i) {
                const uint32_t size =
                    static_cast<uint32_t>(std::min<size_t>(c.sizes[i % c.sizes.size()], bytes.size() - at));
                uint32_t put = 0;
                written.Write(bytes.data() + at, size, put);
                taken += bytes.substr(at, put);
                at += size;
            }
            EXPECT_EQ(written.Written(), taken.size());
            EXPECT_TRUE(written.Matches(taken.size(), HashOf(taken)));
        }
        file.reset();
        EXPECT_TRUE(os.FileBytes("C:\\new.bin") == taken);
        if (c.shortWrite) {
            EXPECT_LT(taken.size(), bytes.size());
        }
    }
}

TEST(HashingStream, OtherBytesASeekOrAnotherSizeDoNotMatch) {
    const std::string bytes = test::Pattern(3 * kMiB + 5, 2);
    std::string other = bytes;
    other[2 * kMiB + 1] ^= 1;
    for (int variant = 0; variant < 4; ++variant) {
        SCOPED_TRACE(variant);
        test::FakeSystem os;
        os.MakeDirs("C:\\");
        auto file = os.CreateAlways("C:\\new.bin");
        ASSERT_TRUE(file);
        HashingStream written(*file);
        uint32_t put = 0;
        written.Write(bytes.data(), static_cast<uint32_t>(bytes.size()), put);
        if (variant == 1) written.SeekFromStart(0);
        const std::string expected = variant == 2 ? other : bytes;
        const uint64_t size = variant == 3 ? bytes.size() + 1 : bytes.size();
        EXPECT_EQ(written.Matches(size, HashOf(expected)), variant == 0);
    }
}

TEST(HashingStream, EndsWithoutBeingAskedForTheHash) {
    // A run that fails part-way never asks: the thread must still end, with pieces waiting.
    const std::string bytes = test::Pattern(6 * kMiB, 4);
    test::FakeSystem os;
    os.MakeDirs("C:\\");
    auto file = os.CreateAlways("C:\\new.bin");
    ASSERT_TRUE(file);
    for (int i = 0; i < 20; ++i) {
        HashingStream written(*file);
        uint32_t put = 0;
        written.Write(bytes.data(), static_cast<uint32_t>(bytes.size()), put);
    }
}

}  // namespace
}  // namespace mendlet
