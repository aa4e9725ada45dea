#include "platform/text_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include "run/error_report.h"
#include "support/fake_screens.h"
#include "support/fake_system.h"

namespace mendlet {
namespace {

TEST(SplitLines, EveryKindOfLineEnd) {
    struct Case { std::string text; std::vector<std::string> lines; };
    const Case cases[] = {
        {"", {}},
        {"a", {"a"}},
        {"a\r\n", {"a"}},
        {"a\r\nb\nc\rd", {"a", "b", "c", "d"}},
        {"\r\n\r\n", {"", ""}},
        {"a\n\rb", {"a", "", "b"}},  // LF then CR: two line ends
        {"a\r\r\nb", {"a", "", "b"}},
    };
    for (const auto& c : cases) EXPECT_EQ(SplitLines(c.text), c.lines) << c.text;
}

TEST(ToCrLf, TurnsEveryLineEndIntoCrLf) {
    EXPECT_EQ(ToCrLf("a\nb\rc\r\nd"), "a\r\nb\r\nc\r\nd");
    EXPECT_EQ(ToCrLf("\n"), "\r\n");
}

TEST(ReadWholeFile, ReadsBytesOrNothing) {
    test::FakeSystem os;
    std::string bytes(200000, 'x');
    bytes[150000] = '\0';
    os.PutFile("data\\Update.txt", bytes);
    std::string text = "left over";
    EXPECT_EQ(ReadWholeFile(os, "data\\update.TXT", ShareMode::Read, 1u << 20, text), WholeRead::Read);
    EXPECT_EQ(text, bytes);
    EXPECT_EQ(ReadWholeFile(os, "data\\missing.txt", ShareMode::Read, 1u << 20, text), WholeRead::Unreadable);
    EXPECT_EQ(text, "");
    for (const int nth : {1, 3}) {  // the first read, and one after some of the bytes
        text = "left over";
        os.FailNth(test::Op::Read, nth);
        EXPECT_EQ(ReadWholeFile(os, "data\\Update.txt", ShareMode::Read, 1u << 20, text), WholeRead::Unreadable) << nth;
        EXPECT_EQ(text, "") << nth;
    }
}

// At the limit a file is read; a byte more and it is too large, wherever the limit falls among
// the reads.
TEST(ReadWholeFile, ReadsUpToItsLimit) {
    struct Case {
        size_t size;
        size_t limit;
        WholeRead result;
    };
    const Case cases[] = {
        {0, 0, WholeRead::Read},
        {1, 0, WholeRead::TooLarge},
        {99999, 100000, WholeRead::Read},
        {100000, 100000, WholeRead::Read},
        {100001, 100000, WholeRead::TooLarge},
        {131072, 131072, WholeRead::Read},      // two whole reads, then the end
        {131073, 131072, WholeRead::TooLarge},  // two whole reads, then one byte
        {65536, 65535, WholeRead::TooLarge},    // one whole read, a byte too many
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.size) + " bytes, limit " + std::to_string(c.limit));
        test::FakeSystem os;
        const std::string bytes(c.size, 'n');
        os.PutFile("data.bin", bytes);
        std::string text = "left over";
        EXPECT_EQ(ReadWholeFile(os, "data.bin", ShareMode::Read, c.limit, text), c.result);
        EXPECT_EQ(text, c.result == WholeRead::Read ? bytes : "");
    }
}

// A file far larger than the limit, of which no more than about the limit is ever read: a notice
// of gigabytes must not fill the memory before it is refused.
class HugeFile : public FileStream {
public:
    HugeFile(uint64_t size, uint64_t& read) : left_(size), read_(read) {}
    bool Read(void* buffer, uint32_t size, uint32_t& got) override {
        got = static_cast<uint32_t>(std::min<uint64_t>(size, left_));
        std::memset(buffer, 'h', got);
        left_ -= got;
        read_ += got;
        return true;
    }
    bool Write(const void*, uint32_t, uint32_t& put) override {
        put = 0;
        return false;
    }
    int64_t SeekFromStart(int64_t) override { return -1; }
    int64_t SeekToEnd() override { return -1; }
    bool SetLastWriteDosTime(uint32_t) override { return false; }
    bool Flush() override { return false; }

private:
    uint64_t left_;
    uint64_t& read_;
};

class HugeFileSystem : public test::FakeSystem {
public:
    uint64_t read = 0;
    std::unique_ptr<FileStream> OpenRead(const std::string&, ShareMode) override {
        return std::make_unique<HugeFile>(uint64_t{64} << 20, read);
    }
};

TEST(ReadWholeFile, ReadsLittleMoreThanItsLimit) {
    HugeFileSystem os;
    std::string text;
    EXPECT_EQ(ReadWholeFile(os, "data\\Update.txt", ShareMode::Read, 1u << 20, text), WholeRead::TooLarge);
    EXPECT_EQ(text, "");
    EXPECT_LE(os.read, 2u << 20);
}

TEST(ErrorReport, FullStopRuleAndForm) {
    EXPECT_EQ(ErrorReportText("Cannot open file data\\Update.txt"), "Cannot open file data\\Update.txt.");
    EXPECT_EQ(ErrorReportText("Done."), "Done.");
    EXPECT_EQ(ErrorReportText("Stop!"), "Stop!");
    EXPECT_EQ(ErrorReportText("Ends in 7"), "Ends in 7.");
    EXPECT_EQ(ErrorReportText("Ends in -"), "Ends in -");  // '-' is below '.'
    EXPECT_EQ(ErrorReportText(""), "");
    test::FakeScreens screens;
    ShowErrorReport(screens, CannotOpenFileMessage("data.bin"));
    ASSERT_EQ(screens.messages.size(), 1u);
    EXPECT_EQ(screens.messages[0], (test::ShownMessage{Owner::Application, "Cannot open file data.bin.", "Mendlet",
                                                       MessageIcon::Error, MessageButtons::Ok}));
}

}  // namespace
}  // namespace mendlet
