// The second form's body through the engine: records over the ends of chunks and buffers,
// forwards and backwards in the old copy, and every way its streams can disagree with each
// other, with TargetSize or with the file's size.
#include <gtest/gtest.h>

#include <numeric>

#include "apply/pad_apply.h"
#include "format/pad_form2.h"
#include "support/fake_system.h"
#include "support/pad_form2_writer.h"
#include "support/pad_writer.h"

namespace mendlet {
namespace {

using test::Fault;
using test::Form2Body;
using test::Op;
using test::PadWriter;
using test::SplitDifferences;
using test::Pattern;

// Builds bodies of the second form, runs them through ApplyPadStream on a fake system and compares
// the outcome, the reported chunks and the bytes in the target. Script adds records to a body and
// keeps beside it the output and the chunks that should come of them; Apply does one run on files
// of its own. A body has five packed streams: the controls, three that together hold the
// differences, and the extra bytes. Tests of good bodies take them from Script or set the bytes by
// hand, and tests of damage change one part of a good body or put other streams in its place.
const std::string kPad = "data\\upd.pad";
const std::string kOld = "E:\\old.bin";
const std::string kNew = "C:\\new.bin";

// Records with what they produce and the chunks they report.
struct Script {
    const std::string& old;
    Form2Body body;
    std::string produced;
    std::vector<uint32_t> chunks;
    // Where the last record's range ended in the old copy. The next record gives its place as a
    // signed step from here.
    uint64_t oldAt = 0;

    explicit Script(const std::string& o) : old(o) {}
    // count bytes from the old copy at offset, changed here and there, then the extra bytes.
    Script& Rec(uint64_t offset, uint32_t count, const std::string& extra = {}) {
        // After Rec(2000000, 300, "ab") the old position is 2000300, so Rec(10, 5) is stored as a
        // step of -2000290.
        body.Record(count, static_cast<int64_t>(offset) - static_cast<int64_t>(oldAt), extra.size());
        for (uint32_t i = 0; i < count; ++i) {
            // Bytes 5, 102, 199 and so on of a range get a difference, for example 5 * 31 + 1 =
            // 156. Two changed bytes are never neighbours, even over the end of a record, so every
            // run is one byte long and has nowhere to carry to. That is why the plain sum modulo
            // 256 in the next lines matches what the engine does.
            const uint8_t difference = i % 97 == 5 ? static_cast<uint8_t>(i * 31 + 1) : 0;
            body.differences += static_cast<char>(difference);
            produced += static_cast<char>(static_cast<uint8_t>(old[offset + i]) + difference);
        }
        // The range and the extra bytes are counted apart: a chunk does not go on from one into
        // the other, and an empty part adds no chunk.
        Chunks(count);
        body.extra += extra;
        produced += extra;
        Chunks(static_cast<uint32_t>(extra.size()));
        oldAt = offset + count;
        return *this;
    }
    void Chunks(uint32_t count) {
        // Full chunks first, then the rest: 2 * kChunkSize + 1 bytes give two full chunks and one
        // of a single byte.
        for (uint32_t left = count; left > 0; left -= std::min(left, kChunkSize)) chunks.push_back(std::min(left, kChunkSize));
    }
    std::string Pad(uint8_t kind = 'P') const { return Pad(kind, static_cast<uint32_t>(produced.size()), body.Bytes()); }
    // Takes TargetSize as given, so that a test can state a size that disagrees with the records.
    static std::string Pad(uint8_t kind, uint32_t targetSize, const std::string& body) {
        return PadWriter().Header(kind, targetSize, "new.bin", 0).Raw(body);
    }
};

struct Result {
    PadOutcome outcome;
    std::vector<uint32_t> reports;
    std::string target;
};

// A null old means that there is no old copy, and the engine then gets a null source.
Result Apply(const std::string& pad, const std::string* old, const std::function<void(test::FakeSystem&)>& setUp = {}) {
    test::FakeSystem os;
    os.MakeDirs("C:\\");
    os.PutFile(kPad, pad);
    if (old) os.PutFile(kOld, *old);
    auto padFile = os.OpenRead(kPad, ShareMode::None);
    auto source = old ? os.OpenRead(kOld, ShareMode::None) : nullptr;
    auto target = os.CreateAlways(kNew);
    // Runs once the files are open, so faults and counts set here begin with the engine's own
    // calls.
    if (setUp) setUp(os);
    Result r;
    r.outcome = ApplyPadStream(*padFile, source.get(), *target, [&r](uint32_t bytes) { r.reports.push_back(bytes); });
    // The hook goes before the target is closed and read back, so it can neither count nor fail
    // those steps.
    os.fault = nullptr;
    target.reset();
    r.target = os.FileBytes(kNew).value_or("");
    return r;
}

TEST(PadForm2, RecordsProduceTheNewFile) {
    // 3146505 bytes, so the highest range in the cases, 3 bytes at 3000000, still lies inside.
    const std::string old = Pattern(3 * (1u << 20) + 777, 11);
    struct Case {
        const char* what;
        std::function<void(Script&)> build;
    };
    const Case cases[] = {
        {"one record, no extra", [](Script& s) { s.Rec(0, 1000); }},
        {"extra only", [](Script& s) { s.Rec(0, 0, Pattern(5000, 2)); }},
        {"backwards and forwards in the old copy",
         [](Script& s) { s.Rec(2000000, 300, "ab").Rec(10, 5).Rec(3000000, 3, "").Rec(2000000, 1, "z"); }},
        {"ranges longer than a chunk and than a block of the old copy",
         [](Script& s) { s.Rec(5, 700000, Pattern(250001, 3)).Rec(1u << 20, 100000).Rec(0, 1); }},
        {"the old copy's last byte", [&old](Script& s) { s.Rec(old.size() - 1, 1).Rec(0, 2); }},
        {"many small records over several output blocks, controls over their buffer",
         [](Script& s) {
             // Offsets stay below 3000000 and ranges are 40 to 69 bytes long, so none runs past
             // the old copy. The extra part goes from 0 to 6 bytes, which puts records without any
             // among the others.
             for (uint32_t i = 0; i < 30000; ++i) s.Rec((i * 7919u) % 3000000, 40 + i % 30, std::string(i % 7, 'x'));
         }},
        {"no record at all: an empty file", [](Script&) {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Script s(old);
        c.build(s);
        Result r = Apply(s.Pad(), &old);
        EXPECT_EQ(r.outcome, PadOutcome::Done);
        EXPECT_TRUE(r.target == s.produced) << "the produced bytes differ";
        EXPECT_EQ(r.reports, s.chunks);
    }
}

TEST(PadForm2, KindAWithoutAnOldCopy) {
    Script s(std::string{});
    // Both records have an empty range, so they take nothing from an old copy and the whole file
    // comes from the extra bytes.
    s.Rec(0, 0, Pattern(300000, 4)).Rec(0, 0, "tail");
    Result r = Apply(s.Pad('A'), nullptr);
    EXPECT_EQ(r.outcome, PadOutcome::Done);
    EXPECT_TRUE(r.target == s.produced);
    // A difference range needs an old copy.
    Form2Body b;
    // One difference byte is there for the one asked for, so the missing old copy is the only
    // thing wrong. It counts as damage to the PAD file, not as a short source.
    b.Record(1, 0, 0).differences = "\x01";
    EXPECT_EQ(Apply(Script::Pad('A', 1, b.Bytes()), nullptr).outcome, PadOutcome::PadDamaged);
}

// A run adds its bytes as one little-endian number: the carry goes on over the end of a
// record, to a range elsewhere in the old copy, and over the end of a chunk, and stops with
// the run.
TEST(PadForm2, RunsCarryFromByteToByte) {
    using namespace std::string_literals;  // the bytes hold zeros
    std::string old(kChunkSize + 300, '\0');
    // Bytes of FF overflow when anything is added; the 7F at 201 takes a carry without passing it
    // on.
    old[98] = old[99] = old[200] = old[202] = '\xFF';
    old[201] = '\x7F';
    // Four bytes of FF lie across the end of the third record's first chunk, two on each side.
    for (size_t i = kChunkSize - 2; i < kChunkSize + 2; ++i) old[i] = '\xFF';
    Form2Body b;
    // The ranges are 90 to 99, then 200 to 204 (a step of 100 from 100), then from 0 (a step of
    // -205 from 205).
    b.Record(10, 90, 1).Record(5, 100, 0).Record(kChunkSize + 8, -205, 0);
    // The run 01 02 03 04 05 starts at the end of the first record and goes on in the second.
    // FF+01 gives 00 carry 1, FF+02+1 gives 02 carry 1, then FF+03+1 gives 03 carry 1, 7F+04+1
    // gives 84 with no carry, and FF+05 gives 04 carry 1. The zero that follows ends the run and
    // the carry is dropped, so that byte stays 00.
    b.differences = std::string(8, '\0') + "\x01\x02"s + "\x03\x04\x05\x00\x01"s + std::string(kChunkSize - 2, '\0') +
                    "\x01\x01\x01\x01"s + std::string(6, '\0');
    // The extra byte stands between the two ranges in the output, yet the carry passes it by,
    // since it is no part of the differences.
    b.extra = "x"s;
    std::string again = old.substr(0, kChunkSize + 8);  // the third record: the old bytes, but for the run
    // FF+01 gives 00, and the three after it FF+01+1 = 01, each with a carry. The last carry is
    // dropped with the run, so the byte after it keeps its old value.
    again.replace(kChunkSize - 2, 4, "\x00\x01\x01\x01"s);
    const std::string expected = std::string(8, '\0') + "\x00\x02"s + "x"s + "\x03\x84\x04\x00\x01"s + again;
    Result r = Apply(Script::Pad('P', static_cast<uint32_t>(expected.size()), b.Bytes()), &old);
    EXPECT_EQ(r.outcome, PadOutcome::Done);
    EXPECT_TRUE(r.target == expected) << "the produced bytes differ";
}

// A stream of many frames, as a writer that packs in pieces would make it.
TEST(PadForm2, StreamsOfSeveralFrames) {
    const std::string old = Pattern(5000, 1);
    Script s(old);
    s.Rec(100, 2000, "extra bytes").Rec(0, 10, "more");
    const std::string& d = s.body.differences;
    const std::string& e = s.body.extra;
    std::string zeros, runs, bytes;
    SplitDifferences(d, zeros, runs, bytes);
    // The zeros stream is cut after its first byte below; this makes sure that both parts hold
    // something.
    ASSERT_GT(zeros.size(), 2u);
    // Two zstd frames one after the other unpack to the joined bytes, so cutting a stream must not
    // change what it says.
    const auto twice = [](const std::string& raw, size_t cut) {
        return test::ZstdPacked(raw.substr(0, cut)) + test::ZstdPacked(raw.substr(cut));
    };
    // The order is fixed: controls, zeros, runs, bytes of the runs, extra.
    const std::string body = Form2Body::Bytes({twice(s.body.controls, 3), twice(zeros, 1), twice(runs, 2),
                                               twice(bytes, bytes.size() / 2), twice(e, 5)});
    Result r = Apply(Script::Pad('P', static_cast<uint32_t>(s.produced.size()), body), &old);
    EXPECT_EQ(r.outcome, PadOutcome::Done);
    EXPECT_EQ(r.target, s.produced);
}

TEST(PadForm2, DamagedBodiesAreRefused) {
    const std::string old = Pattern(1000, 5);
    Script good(old);
    // The output is 200 + 3 + 100 + 2 = 305 bytes. Its parts end at 200, 203, 303 and 305, the
    // sizes that come back as written in the cases. The old position ends at 600.
    good.Rec(10, 200, "abc").Rec(500, 100, "de");
    const uint32_t size = static_cast<uint32_t>(good.produced.size());
    const std::string body = good.body.Bytes();
    // The three difference streams already packed, so that a case can replace one of them and
    // leave the others as they were.
    const std::vector<std::string> differences = Form2Body::PackedDifferences(good.body.differences);
    std::string zeros, runs, bytes;
    SplitDifferences(good.body.differences, zeros, runs, bytes);
    // Changes a copy of the good body and packs it again, so the streams still unpack and the
    // fault lies in what they say.
    auto with = [&good](const std::function<void(Form2Body&)>& change) {
        Form2Body b = good.body;
        change(b);
        return b.Bytes();
    };
    struct Case {
        const char* what;
        uint32_t targetSize;
        std::string body;
        PadOutcome outcome;
        size_t written;  // bytes produced before the failure
    };
    // Output stops at the end of the last part that was whole. With TargetSize one too small the
    // second record is refused before its range, leaving 203; with its last extra byte missing,
    // the range is still written, leaving 303. From the old position 600, a step of -700 lands at
    // -100, before the start, and a step of 390 lands at 990, where 20 bytes run past the old
    // copy's 1000. The first is damage to the PAD file, the second a short source.
    const Case cases[] = {
        {"the file cut by a byte", size, body.substr(0, body.size() - 1), PadOutcome::PadDamaged, 0},
        {"a byte after the streams", size, body + "x", PadOutcome::PadDamaged, 0},
        {"cut inside the sizes", size, body.substr(0, 10), PadOutcome::PadDamaged, 0},
        {"the opening byte only", size, "Z", PadOutcome::PadDamaged, 0},
        {"records past TargetSize", size - 1, body, PadOutcome::PadDamaged, 203},
        {"records short of TargetSize", size + 1, body, PadOutcome::PadDamaged, size},
        {"a difference byte too many", size, with([](Form2Body& b) { b.differences += '\0'; }), PadOutcome::PadDamaged, size},
        {"a difference byte too few", size, with([](Form2Body& b) { b.differences.pop_back(); }), PadOutcome::PadDamaged, 203},
        {"an extra byte too many", size, with([](Form2Body& b) { b.extra += 'q'; }), PadOutcome::PadDamaged, size},
        {"an extra byte too few", size, with([](Form2Body& b) { b.extra.pop_back(); }), PadOutcome::PadDamaged, 303},
        {"controls cut inside a record", size, with([](Form2Body& b) { b.controls.pop_back(); }), PadOutcome::PadDamaged, 203},
        {"controls cut inside a number", size, with([](Form2Body& b) { b.Number(1u << 20).controls.pop_back(); }),
         PadOutcome::PadDamaged, size},
        {"a number over 64 bits", size,
         with([](Form2Body& b) { b.controls += std::string(10, '\xFF') + '\x01'; }), PadOutcome::PadDamaged, size},
        {"a range before the old copy's start", size + 1, with([](Form2Body& b) { b.Record(1, -700, 0).differences += '\0'; }),
         PadOutcome::PadDamaged, size},
        {"a range past the old copy's end", size + 20, with([](Form2Body& b) { b.Record(20, 390, 0).differences += std::string(20, '\0'); }),
         PadOutcome::SourceShort, size},
        {"a count past 32 bits", size, with([](Form2Body& b) { b.Record(uint64_t{1} << 32, 0, 0); }), PadOutcome::PadDamaged, size},
        {"streams that are no zstd", size, Form2Body::Bytes({"garbage", "more garbage", "x", "y", "z"}),
         PadOutcome::PadDamaged, 0},
        {"a frame's window over the bound", 1u << 20,
         Form2Body::Bytes({test::ZstdPacked(Form2Body().Record(0, 0, 1u << 20).controls), "", "", "",
                           test::ZstdPacked(Pattern(1u << 20, 9), kPadForm2WindowLog + 2, true)}),
         PadOutcome::PadDamaged, 0},
        {"an extra stream cut inside its frame", size,
         Form2Body::Bytes({test::ZstdPacked(good.body.controls), differences[0], differences[1], differences[2],
                           test::ZstdPacked(good.body.extra).substr(0, 6)}),
         PadOutcome::PadDamaged, 200},
        {"a run of zeros without its run of bytes", size,
         Form2Body::Bytes({test::ZstdPacked(good.body.controls), differences[0], "", differences[2],
                           test::ZstdPacked(good.body.extra)}),
         PadOutcome::PadDamaged, 0},
        {"a step shorter than the run before it", size,
         Form2Body::Bytes({test::ZstdPacked(good.body.controls), test::ZstdPacked(std::string("\0\x02", 2)),
                           test::ZstdPacked("\x03\x01"), test::ZstdPacked("abcd"), test::ZstdPacked(good.body.extra)}),
         PadOutcome::PadDamaged, 0},
        {"the bytes of the runs one short", size,
         Form2Body::Bytes({test::ZstdPacked(good.body.controls), differences[0], differences[1],
                           test::ZstdPacked(bytes.substr(0, bytes.size() - 1)), test::ZstdPacked(good.body.extra)}),
         PadOutcome::PadDamaged, 203},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Result r = Apply(Script::Pad('P', c.targetSize, c.body), &old);
        EXPECT_EQ(r.outcome, c.outcome);
        EXPECT_LE(r.target.size(), c.targetSize) << "never more than TargetSize";
        EXPECT_EQ(r.target.size(), c.written);
        // Whatever was written before the failure must be the beginning of the good output, also
        // where TargetSize asks for more than that.
        const size_t same = std::min(r.target.size(), good.produced.size());
        EXPECT_EQ(r.target.substr(0, same), good.produced.substr(0, same));
        // The reports must add up to the bytes in the file, also after a failure.
        EXPECT_EQ(std::accumulate(r.reports.begin(), r.reports.end(), size_t{0}), r.target.size());
    }
}

TEST(PadForm2, TheFirstFormStopsAtTheOpeningByteAfterACommand) {
    const std::string old = Pattern(100, 5);
    // The body starts with a W command, so it is read as the first form. The second form's opening
    // byte then stands where a command belongs and is refused, after "ab" has been written.
    const std::string pad = PadWriter().Header('P', 20, "new.bin", 0).Write("ab").Raw(Form2Body().Record(0, 0, 18).Bytes());
    Result r = Apply(pad, &old);
    EXPECT_EQ(r.outcome, PadOutcome::BadCommand);
    EXPECT_EQ(r.target, "ab");
}

TEST(PadForm2, AFaultOnAnyReadOrWriteEndsTheRun) {
    const std::string old = Pattern(2u << 20, 5);
    Script s(old);
    // Offsets stay below 1900000 and ranges below 500 bytes, well inside the 2 MiB old copy.
    for (uint32_t i = 0; i < 3000; ++i) s.Rec((i * 104729u) % 1900000, 300 + i % 200, Pattern(i % 90, i));
    const std::string pad = s.Pad();
    int reads = 0;
    {
        test::FakeSystem os;
        Result r = Apply(pad, &old, [&reads](test::FakeSystem& o) {
            // A run without faults counts the reads, so that the loop below can fail each of them
            // in turn.
            o.fault = [&reads](Op op, const std::string&) {
                reads += op == Op::Read;
                return Fault::None;
            };
        });
        ASSERT_EQ(r.outcome, PadOutcome::Done);
    }
    ASSERT_GT(reads, 4);
    for (int n = 1; n <= reads; ++n) {
        SCOPED_TRACE("read " + std::to_string(n) + " fails");
        std::string failed;
        int count = 0;
        Result r = Apply(pad, &old, [&](test::FakeSystem& o) {
            o.fault = [&](Op op, const std::string& subject) {
                // The count goes up only for reads, because the first test ends the condition for
                // any other call.
                if (op != Op::Read || ++count != n) return Fault::None;
                failed = subject;
                return Fault::Fail;
            };
        });
        // The file whose read failed decides the outcome: the PAD file counts as damaged, the old
        // copy as too short.
        EXPECT_EQ(r.outcome, failed.find("upd.pad") != std::string::npos ? PadOutcome::PadDamaged : PadOutcome::SourceShort);
        EXPECT_EQ(r.target, s.produced.substr(0, r.target.size()));
        EXPECT_EQ(std::accumulate(r.reports.begin(), r.reports.end(), size_t{0}), r.target.size());
    }
    // The update must take at least two writes; otherwise the second fault would not be met and
    // the run would end as done.
    for (int n : {1, 2}) {
        SCOPED_TRACE("write " + std::to_string(n) + " fails");
        Result r = Apply(pad, &old, [n](test::FakeSystem& o) { o.FailNth(Op::Write, n, Fault::Fail); });
        EXPECT_EQ(r.outcome, PadOutcome::WriteFailed);
        EXPECT_EQ(r.target, s.produced.substr(0, r.target.size()));
        EXPECT_LT(r.target.size(), s.produced.size());
    }
}

}  // namespace
}  // namespace mendlet
