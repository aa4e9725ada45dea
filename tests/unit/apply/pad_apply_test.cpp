// The engine core on its own: the edges that its buffers bring (a command or a range across a
// buffer's end, blocks of the old copy kept and dropped, writes gathered over many chunks) and
// faults on any one read or write.
#include "apply/pad_apply.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <numeric>
#include <optional>

#include "apply/kept_blocks.h"
#include "support/fake_system.h"
#include "support/pad_writer.h"

namespace mendlet {
namespace {

using test::Fault;
using test::Op;
using test::PadWriter;
using test::Pattern;

const std::string kPad = "data\\upd.pad";
const std::string kOld = "E:\\old.bin";
const std::string kNew = "C:\\new.bin";
constexpr uint32_t kMiB = 1u << 20;

// A PAD file's commands together with what they produce and the chunks they report.
struct Script {
    const std::string& source;
    PadWriter commands;
    std::string produced;
    std::vector<uint32_t> chunks;

    explicit Script(const std::string& old) : source(old) {}
    Script& R(uint32_t offset, uint32_t count) {
        commands.Read(offset, count);
        produced += source.substr(offset, count);
        return Chunks(count);
    }
    Script& W(const std::string& data) {
        commands.Write(data);
        produced += data;
        return Chunks(static_cast<uint32_t>(data.size()));
    }
    Script& Chunks(uint32_t count) {
        for (uint32_t left = count; left > 0; left -= std::min(left, kChunkSize)) chunks.push_back(std::min(left, kChunkSize));
        return *this;
    }
    std::string Pad() const {
        return PadWriter().Header('P', static_cast<uint32_t>(produced.size()), "new.bin", 0).Raw(commands.bytes());
    }
};

struct Result {
    PadOutcome outcome;
    std::vector<uint32_t> reports;
    std::string target;
    uint64_t Reported() const { return std::accumulate(reports.begin(), reports.end(), uint64_t{0}); }
};

// The files are in place; set-up may add faults before the run.
Result Apply(test::FakeSystem& os, const std::function<void(test::FakeSystem&)>& setUp = {},
             uint64_t sourceBound = kSourceMemoryBound) {
    os.MakeDirs("C:\\");
    auto pad = os.OpenRead(kPad, ShareMode::None);
    auto source = os.OpenRead(kOld, ShareMode::None);
    auto target = os.CreateAlways(kNew);
    if (!pad || !source || !target) {
        ADD_FAILURE() << "the files cannot be opened";
        return {PadOutcome::WriteFailed, {}, {}};
    }
    if (setUp) setUp(os);
    Result r;
    r.outcome = ApplyPadStream(*pad, source.get(), *target, [&r](uint32_t bytes) { r.reports.push_back(bytes); },
                               sourceBound);
    os.fault = nullptr;
    target.reset();
    r.target = os.FileBytes(kNew).value_or("");
    return r;
}

TEST(ApplyPadStream, CommandsAndRangesAcrossTheEndsOfBuffers) {
    const std::string old = Pattern(3 * kMiB + 12345, 7);
    const uint32_t header = static_cast<uint32_t>(Script(old).Pad().size());
    struct Case {
        std::string what;
        std::function<void(Script&)> build;
    };
    std::vector<Case> cases;
    // The command after a long "W" starts 9 bytes before the end of the first 1 MiB of the PAD
    // file and up to 1 byte after it, so that its code, its fields and its data are cut
    // everywhere they can be.
    for (uint32_t cut = 0; cut <= 10; ++cut) {
        cases.push_back({"command starting " + std::to_string(cut) + " bytes before the end of the PAD buffer",
                         [cut, header](Script& s) {
                             s.W(Pattern(kMiB - header - 5 - cut + 1, cut)).R(1000, 77).W("after").R(5, 3);
                         }});
        cases.push_back({"W data cut by the PAD buffer's end, " + std::to_string(cut),
                         [cut, header](Script& s) { s.W(Pattern(kMiB - header - 5 - 5 - cut, cut)).W(Pattern(40, 1)); }});
    }
    const uint32_t block = 256u << 10;  // how the old copy is read; the cases hold for any size
    cases.push_back({"R ranges across block ends, forwards and back", [block](Script& s) {
                         s.R(block - 10, 20).R(2 * block - 1, 2).R(0, 1).R(block - 1, 1).R(3 * block + 5, 200);
                     }});
    cases.push_back({"R longer than a block and than a chunk", [block](Script& s) {
                         s.R(block / 2, 3 * block).R(7, 250000).W("x").R(0, kChunkSize).R(3 * kMiB, 12345);
                     }});
    cases.push_back({"the last byte of the old copy", [&old](Script& s) {
                         s.R(static_cast<uint32_t>(old.size() - 1), 1).R(0, 1);
                     }});
    cases.push_back({"many small commands over several output blocks", [](Script& s) {
                         for (uint32_t i = 0; i < 40000; ++i) {
                             s.R((i * 7919u) % (3 * kMiB), 60);
                             if (i % 3 == 0) s.W(std::string(i % 50, static_cast<char>(i)));
                         }
                     }});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        test::FakeSystem os;
        Script s(old);
        c.build(s);
        os.PutFile(kPad, s.Pad());
        os.PutFile(kOld, old);
        Result r = Apply(os);
        EXPECT_EQ(r.outcome, PadOutcome::Done);
        EXPECT_TRUE(r.target == s.produced) << "the produced bytes differ";
        EXPECT_EQ(r.reports, s.chunks);
    }
}

TEST(ApplyPadStream, TheOldCopyIsReadOnceWhenItFitsAndDroppedBlocksAreReadAfresh) {
    // Ranges all over an old copy a little larger than 64 MiB, twice over, and back to its
    // first blocks: kept whole, each block is read once; under a smaller bound the first blocks
    // must make room, and a range in one of them later is read afresh, not taken from a reused
    // buffer.
    const std::string old = Pattern(64 * kMiB + 700000, 3);
    Script s(old);
    for (int sweep = 0; sweep < 2; ++sweep)
        for (uint32_t offset = 0; offset + 100 < old.size(); offset += 100000) s.R(offset + 17, 50);
    s.R(10, 1000).R(static_cast<uint32_t>(old.size() - 600), 600).R(5 * kMiB, 10).R(33, 3);
    const uint64_t blocks = (old.size() + (256u << 10) - 1) / (256u << 10);
    for (uint64_t bound : {kSourceMemoryBound, uint64_t{4} * kMiB}) {
        SCOPED_TRACE("bound " + std::to_string(bound));
        test::FakeSystem os;
        os.PutFile(kPad, s.Pad());
        os.PutFile(kOld, old);
        uint64_t reads = 0;
        Result r = Apply(
            os,
            [&reads](test::FakeSystem& o) {
                o.fault = [&reads](Op op, const std::string& subject) {
                    if (op == Op::Read && subject.find("old.bin") != std::string::npos) ++reads;
                    return Fault::None;
                };
            },
            bound);
        EXPECT_EQ(r.outcome, PadOutcome::Done);
        EXPECT_TRUE(r.target == s.produced) << "the produced bytes differ";
        if (bound == kSourceMemoryBound) {
            EXPECT_LE(reads, blocks + 1);  // the last block's read may ask once more at the end
        } else {
            EXPECT_GE(reads, 2 * blocks);
        }
    }
}

TEST(ApplyPadStream, BlocksKeptFromAnEarlierFileNeverStandInForTheNextOldCopy) {
    // The engine keeps its blocks for the next file. A first file fills them with its own old
    // copy; the next old copy is shorter and ends inside a block, so a range past its end would
    // find the first file's bytes in the reused block, were its fill not tracked.
    const std::string first = Pattern(3 * kMiB, 1);
    const std::string second = Pattern(kMiB + 1000, 2);
    {
        test::FakeSystem os;
        Script s(first);
        for (uint32_t offset = 0; offset < first.size(); offset += 65536) s.R(offset, 65536);
        os.PutFile(kPad, s.Pad());
        os.PutFile(kOld, first);
        ASSERT_EQ(Apply(os).outcome, PadOutcome::Done);
    }
    EXPECT_GE(KeptBlocksWaiting(), first.size() / kKeptBlockSize);

    test::FakeSystem os;
    Script inside(second);
    inside.R(0, 1000).R(static_cast<uint32_t>(second.size() - 10), 10);
    os.PutFile(kOld, second);
    os.PutFile(kPad, inside.Pad());
    Result r = Apply(os);
    EXPECT_EQ(r.outcome, PadOutcome::Done);
    EXPECT_TRUE(r.target == inside.produced) << "the produced bytes differ";

    PadWriter past;
    past.Read(static_cast<uint32_t>(second.size() - 10), 20);
    os.PutFile(kPad, PadWriter().Header('P', 20, "new.bin", 0).Raw(past.bytes()));
    EXPECT_EQ(Apply(os).outcome, PadOutcome::SourceShort);
}

// The update of the next two tests: small and large commands from both files, over more than
// one output block.
Script Mixed(const std::string& old) {
    Script s(old);
    for (uint32_t i = 0; i < 3000; ++i) s.R((i * 104729u) % 1900000, 300 + i % 200).W(Pattern(i % 90, i));
    s.R(50, 350000).W(Pattern(530000, 9)).R(1000000, 90000);
    return s;
}

TEST(ApplyPadStream, AWriteFailingPartWayReportsOnlyWhatWasWritten) {
    const std::string old = Pattern(2 * kMiB, 5);
    const Script s = Mixed(old);
    ASSERT_GT(s.produced.size(), 2 * kMiB);
    for (int n : {1, 2, 3}) {
        for (Fault kind : {Fault::Fail, Fault::Short}) {
            SCOPED_TRACE("write " + std::to_string(n) + (kind == Fault::Fail ? " fails" : " falls short"));
            test::FakeSystem os;
            os.PutFile(kPad, s.Pad());
            os.PutFile(kOld, old);
            Result r = Apply(os, [n, kind](test::FakeSystem& o) { o.FailNth(Op::Write, n, kind); });
            EXPECT_EQ(r.outcome, PadOutcome::WriteFailed);
            // Whole chunks, in order, and only those that reached the file before the failure.
            ASSERT_LE(r.reports.size(), s.chunks.size());
            EXPECT_TRUE(std::equal(r.reports.begin(), r.reports.end(), s.chunks.begin()));
            EXPECT_LT(r.Reported(), s.produced.size());
            EXPECT_EQ(r.Reported() == 0, n == 1);
            EXPECT_TRUE(r.target.compare(0, r.Reported(), s.produced, 0, r.Reported()) == 0);
            if (kind == Fault::Fail) {
                EXPECT_EQ(r.target.size(), r.Reported());
            }
        }
    }
}

TEST(ApplyPadStream, AFaultOnAnyReadEndsTheRunAfterWritingWhatCameBefore) {
    const std::string old = Pattern(2 * kMiB, 5);
    const Script s = Mixed(old);
    int reads = 0;
    {
        test::FakeSystem os;
        os.PutFile(kPad, s.Pad());
        os.PutFile(kOld, old);
        ASSERT_EQ(Apply(os).outcome, PadOutcome::Done);
        reads = os.Calls(Op::Read);
    }
    ASSERT_GT(reads, 4);
    // Every read the run makes is one that may fail, the last one (that finds the PAD file's
    // end) included.
    for (int n = 1; n <= reads; ++n) {
        SCOPED_TRACE("read " + std::to_string(n) + " fails");
        test::FakeSystem os;
        os.PutFile(kPad, s.Pad());
        os.PutFile(kOld, old);
        std::string failed;
        int count = 0;
        Result r = Apply(os, [&](test::FakeSystem& o) {
            o.fault = [&](Op op, const std::string& subject) {
                if (op != Op::Read || ++count != n) return Fault::None;
                failed = subject;
                return Fault::Fail;
            };
        });
        ASSERT_FALSE(failed.empty());
        EXPECT_EQ(r.outcome, failed.find("upd.pad") != std::string::npos ? PadOutcome::PadDamaged
                                                                          : PadOutcome::SourceShort);
        ASSERT_LE(r.reports.size(), s.chunks.size());
        EXPECT_TRUE(std::equal(r.reports.begin(), r.reports.end(), s.chunks.begin()));
        EXPECT_EQ(r.target.size(), r.Reported()) << "what was produced before the fault is written, and only that";
        EXPECT_TRUE(r.target.compare(0, r.Reported(), s.produced, 0, r.Reported()) == 0);
    }
}

TEST(ApplyPadStream, AFailureWritesAndReportsTheChunksBeforeIt) {
    const std::string old = Pattern(1000, 5);
    struct Case {
        const char* what;
        std::string tail;  // raw bytes after the commands of the script
        PadOutcome outcome;
    };
    const Case cases[] = {
        {"a bad command byte", "X", PadOutcome::BadCommand},
        {"an R past the end of the old copy", PadWriter().Read(990, 20), PadOutcome::SourceShort},
        {"W data cut short", PadWriter().WriteCount(9, "abc"), PadOutcome::PadDamaged},
        {"R fields cut short", PadWriter().Byte('R').U32(1).Raw("\x02"), PadOutcome::PadDamaged},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        test::FakeSystem os;
        Script s(old);
        s.R(3, 100).W("abc").R(900, 100);
        // TargetSize leaves room for the failing command, so that the failure is its own.
        os.PutFile(kPad, PadWriter().Header('P', 10000, "new.bin", 0).Raw(s.commands.bytes()).Raw(c.tail));
        os.PutFile(kOld, old);
        Result r = Apply(os);
        EXPECT_EQ(r.outcome, c.outcome);
        EXPECT_EQ(r.reports, s.chunks);
        EXPECT_EQ(r.target, s.produced);
    }
}

}  // namespace
}  // namespace mendlet
