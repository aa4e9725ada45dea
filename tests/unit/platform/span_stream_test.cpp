/*
 * Checks a read-only stream laid over a caller's byte vector. One test drives reads from many
 * positions through a table, with a new stream for each case so that no position carries over; the
 * other shows that stream and caller share the same bytes and that writing fails.
 */
#include "platform/span_stream.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace mendlet {
namespace {

// What a read from a position gives, as a file would: the bytes up to the end, then nothing.
TEST(SpanStream, ReadsFromWhereItWasMovedAsAFileDoes) {
    const std::vector<uint8_t> bytes = {1, 2, 3, 4, 5};
    struct Case {
        int64_t from;
        uint32_t size;
        std::vector<uint8_t> got;
    };
    const Case cases[] = {
        {0, 5, {1, 2, 3, 4, 5}}, {0, 9, {1, 2, 3, 4, 5}}, {3, 1, {4}}, {4, 9, {5}}, {5, 1, {}}, {8, 1, {}}, {2, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "from " << c.from << ", " << c.size << " bytes");
        SpanStream stream(bytes);
        ASSERT_EQ(stream.SeekFromStart(c.from), c.from);
        // One byte longer than the read and filled with 0xEE, so that buffer[got] below exists
        // even when got equals size, and even for the read of 0 bytes.
        std::vector<uint8_t> buffer(c.size + 1, 0xEE);
        uint32_t got = 99;
        ASSERT_TRUE(stream.Read(buffer.data(), c.size, got));
        ASSERT_EQ(got, c.got.size());
        EXPECT_EQ(std::vector<uint8_t>(buffer.begin(), buffer.begin() + got), c.got);
        EXPECT_EQ(buffer[got], 0xEE) << "nothing written past what was read";
    }
}

// The stream reads the caller's bytes where they lie, and never writes them.
TEST(SpanStream, ReadsTheCallersBytesAndRefusesToWrite) {
    std::vector<uint8_t> bytes = {10, 20, 30};
    SpanStream stream(bytes);
    // Changed after the stream was made: the 21 expected below can come from the vector itself,
    // not from a copy taken by the constructor.
    bytes[1] = 21;
    uint8_t buffer[3];
    uint32_t got = 0;
    ASSERT_TRUE(stream.Read(buffer, 2, got));
    EXPECT_EQ(got, 2u);
    EXPECT_EQ(buffer[1], 21);
    ASSERT_TRUE(stream.Read(buffer, 3, got));
    EXPECT_EQ(got, 1u) << "reads go on where the last one ended";
    EXPECT_EQ(buffer[0], 30);

    uint32_t put = 99;
    EXPECT_FALSE(stream.Write("x", 1, put));
    EXPECT_EQ(put, 0u);
    EXPECT_FALSE(stream.SetLastWriteDosTime(0x30000000));
    EXPECT_EQ(bytes, (std::vector<uint8_t>{10, 21, 30}));
    EXPECT_EQ(stream.SeekToEnd(), 3);
    EXPECT_EQ(stream.SeekFromStart(-1), -1);
}

}  // namespace
}  // namespace mendlet
