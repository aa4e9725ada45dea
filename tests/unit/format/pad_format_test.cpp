/*
 * Checks how the bytes of a PAD file are read: a header with kind, target size, name and file
 * time, then a run of R and W commands. Each stream is put into a fake file system, and Parse
 * walks it until a read gives something other than Ok, keeping the commands it met and the result
 * that stopped it. The tests tell apart an end between commands, a stream cut inside a field, an
 * unknown command and a read that fails.
 */
#include "format/pad_format.h"

#include <gtest/gtest.h>

#include "support/fake_system.h"
#include "support/pad_writer.h"

namespace mendlet {
namespace {

using test::PadWriter;

struct Parsed {
    PadRead header;
    PadHeader fields;
    std::vector<PadCommand> commands;
    PadRead last;  // what ended the command stream
};

Parsed Parse(test::FakeSystem& os, const std::string& bytes) {
    os.PutFile("x.pad", bytes);
    auto pad = os.OpenRead("x.pad", ShareMode::None);
    Parsed p{};
    p.header = ReadPadHeaderFields(*pad, p.fields);
    // After a refused header the position may be anywhere inside it, so no command is read and
    // last keeps its zero value.
    if (p.header != PadRead::Ok) return p;
    for (;;) {
        PadCommand c;
        p.last = ReadPadCommand(*pad, c);
        if (p.last != PadRead::Ok) {
            // An unknown code is kept too, so that a row can check which byte stopped the walk.
            if (p.last == PadRead::BadCommand) p.commands.push_back(c);
            break;
        }
        p.commands.push_back(c);
        // ReadPadCommand stops after a W's Count, with the data still to come. Left unread, the h
        // of "hello" would be taken for the next command code.
        if (c.Code == kPadWrite) {  // skip the data
            std::string data(c.Count, '\0');
            uint32_t got = 0;
            pad->Read(data.data(), c.Count, got);
        }
    }
    return p;
}

TEST(PadFormat, HeaderAndCommandStreams) {
    const uint32_t time = 0x2A8C6000;
    struct Case {
        const char* what;
        std::string bytes;
        PadRead header;
        std::string name;
        std::vector<std::pair<uint8_t, uint32_t>> commands;  // code, count
        PadRead last;
    };
    // End is right only between commands. An R needs its code and two 32-bit numbers; the cut row
    // gives the code, one whole number and a single byte of the second, so it is Truncated and
    // adds no command.
    const Case cases[] = {
        {"header and nothing else", PadWriter().Header('P', 5, "tq00.mrf", time), PadRead::Ok, "tq00.mrf", {}, PadRead::End},
        {"NameLength 0", PadWriter().Header('A', 0, "", time), PadRead::Ok, "", {}, PadRead::End},
        {"zero byte inside the name", PadWriter().Header('A', 0, std::string("ab\0cd", 5), time), PadRead::Ok, "ab", {}, PadRead::End},
        {"R and W", PadWriter().Header('P', 9, "a", time).Read(7, 4).Write("hello"), PadRead::Ok, "a",
         {{'R', 4}, {'W', 5}}, PadRead::End},
        {"W with Count 0 and R with Count 0", PadWriter().Header('P', 0, "a", time).Write("").Read(3, 0), PadRead::Ok, "a",
         {{'W', 0}, {'R', 0}}, PadRead::End},
        {"X as first command", PadWriter().Header('P', 0, "a", time).Byte('X').Write("zz"), PadRead::Ok, "a",
         {{'X', 0}}, PadRead::BadCommand},
        {"file ends inside R's numbers", PadWriter().Header('P', 0, "a", time).Byte('R').U32(1).Raw("\x02"), PadRead::Ok, "a",
         {}, PadRead::Truncated},
        {"file ends after the command byte", PadWriter().Header('P', 0, "a", time).Byte('W'), PadRead::Ok, "a",
         {}, PadRead::Truncated},
        {"file ends inside the name", PadWriter().Header('P', 0, "abcdef", time).Cut(8), PadRead::Truncated, "", {}, PadRead::Ok},
        {"file ends inside FileTime", PadWriter().Header('P', 0, "ab", time).Cut(10), PadRead::Truncated, "", {}, PadRead::Ok},
        {"empty file", std::string(), PadRead::Truncated, "", {}, PadRead::Ok},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        test::FakeSystem os;
        Parsed p = Parse(os, c.bytes);
        ASSERT_EQ(p.header, c.header);
        // In the rows with a cut header the name and last result only complete the initialiser;
        // neither is compared.
        if (c.header != PadRead::Ok) continue;
        EXPECT_EQ(p.fields.TargetName(), c.name);
        EXPECT_EQ(p.fields.FileTime, time);
        ASSERT_EQ(p.commands.size(), c.commands.size());
        for (size_t i = 0; i < c.commands.size(); ++i) {
            EXPECT_EQ(p.commands[i].Code, c.commands[i].first);
            EXPECT_EQ(p.commands[i].Count, c.commands[i].second);
        }
        EXPECT_EQ(p.last, c.last);
    }
}

TEST(PadFormat, FieldsAreLittleEndian) {
    test::FakeSystem os;
    // The bytes within each number differ, so a wrong order shows: 0x01020304 read the other way
    // round would be 0x04030201. SourceOffset is checked here, as the table above compares only
    // code and count.
    Parsed p = Parse(os, PadWriter().Header('D', 0x01020304, "n", 0xA1B2C3D4).Read(0x0A0B0C0D, 0x11223344));
    EXPECT_EQ(p.fields.Kind, 'D');
    EXPECT_EQ(p.fields.TargetSize, 0x01020304u);
    EXPECT_EQ(p.fields.FileTime, 0xA1B2C3D4u);
    ASSERT_EQ(p.commands.size(), 1u);
    EXPECT_EQ(p.commands[0].SourceOffset, 0x0A0B0C0Du);
    EXPECT_EQ(p.commands[0].Count, 0x11223344u);
}

TEST(PadFormat, FailedReadIsNotTheEnd) {
    test::FakeSystem os;
    os.PutFile("x.pad", PadWriter().Header('P', 0, "a", 0).Write("abc"));
    auto pad = os.OpenRead("x.pad", ShareMode::None);
    PadHeader h;
    ASSERT_EQ(ReadPadHeaderFields(*pad, h), PadRead::Ok);
    // Armed after the header has been read, so the failure meets the command. Reported as End, it
    // would make a half-read file look complete.
    os.FailNth(test::Op::Read, 1);
    PadCommand c;
    EXPECT_EQ(ReadPadCommand(*pad, c), PadRead::Failed);
}

}  // namespace
}  // namespace mendlet
