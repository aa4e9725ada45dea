#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "apply/pad_apply.h"
#include "format/hash_list.h"
#include "format/manifest.h"
#include "format/pad_format.h"
#include "pack/build.h"
#include "pack/check.h"
#include "pack/diff_form2.h"
#include "pack/game_list.h"
#include "pack/matcher.h"
#include "pack/report.h"
#include "pack/show.h"
#include "pack/sign.h"
#include "platform/memory_stream.h"

namespace mendlet::pack {
namespace {

namespace fs = std::filesystem;

std::string Random(size_t size, uint32_t seed) {
    std::mt19937 r(seed);
    std::string s(size, '\0');
    for (char& c : s) c = static_cast<char>(r() & 0xFF);
    return s;
}

std::vector<uint8_t> Bytes(const std::string& s) { return {s.begin(), s.end()}; }

// What the engine produces from a PAD file and an old copy (none for kind A).
struct Applied {
    PadHeader header;
    PadOutcome outcome = PadOutcome::Done;
    std::string bytes;
};

Applied Apply(const std::string& pad, const std::string* old) {
    Applied a;
    MemoryStream padStream(Bytes(pad));
    ReadPadHeaderFields(padStream, a.header);
    padStream.SeekFromStart(0);
    MemoryStream target;
    if (old) {
        MemoryStream source(Bytes(*old));
        a.outcome = ApplyPadStream(padStream, &source, target, nullptr);
    } else {
        a.outcome = ApplyPadStream(padStream, nullptr, target, nullptr);
    }
    a.bytes.assign(target.Bytes().begin(), target.Bytes().end());
    return a;
}

std::string Diff(const std::string& old, const std::string& now) {
    std::string pad;
    AppendPadHeader(pad, PadHeader{'P', static_cast<uint32_t>(now.size()), "x", 0});
    const SuffixIndex index(Bytes(old).size() ? std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(old.data()), old.size())
                                              : std::span<const uint8_t>());
    AppendDiffCommands(index, std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(now.data()), now.size()), pad);
    return pad;
}

TEST(Matcher, RebuildsTheNewFileAndFindsWhatItShares) {
    const std::string base = Random(300000, 1);
    std::string edited = base;
    for (size_t i = 1000; i < edited.size(); i += 4099) edited[i] ^= 0x5A;  // scattered byte changes
    struct Case {
        const char* what;
        std::string old, now;
        size_t maxPad;  // beyond the 11-byte header
    };
    const Case cases[] = {
        {"identical: one R", base, base, 9},
        {"a moved block: two R", base, base.substr(150000) + base.substr(0, 150000), 18},
        {"scattered byte changes: an R per stretch and the changed bytes", base, edited, 74 * (9 + 6) + 9},
        {"new bytes inside: carried whole", base, base.substr(0, 100000) + Random(5000, 2) + base.substr(100000),
         2 * 9 + 5 + 5000},
        {"nothing in common: one W", base, Random(20000, 3), 5 + 20000},
        {"empty old copy", "", Random(100, 4), 5 + 100},
        {"empty new file", base, "", 0},
        {"a run three times the old copy's", std::string(1000, 'a'), std::string(3000, 'a'), 4 * 9},
    };
    for (const Case& c : cases) {
        const std::string pad = Diff(c.old, c.now);
        const Applied a = Apply(pad, &c.old);
        EXPECT_EQ(a.outcome, PadOutcome::Done) << c.what;
        EXPECT_TRUE(a.bytes == c.now) << c.what;
        EXPECT_LE(pad.size() - 11, c.maxPad) << c.what;
    }
}

// Code that moved: every address in it changed by the same amount, which the second form
// stores as runs of changed bytes added back with their carries (or borrows, or a wrap past
// 2^32), the runs going on over the ends of its ranges.
TEST(Form2Diff, MovedAddressesRebuildTheNewFile) {
    const std::string code = Random(200000, 21);
    struct Case {
        const char* what;
        int64_t shift;
        uint32_t firstAddress;
    };
    const Case cases[] = {
        {"forwards, with carries", 0x1F3, 0x00012345},
        {"backwards, with borrows", -0x1F3, 0x00012345},
        {"past 2^32 and back to 0", 0x10001, 0xFFFF0000},
        {"by whole bytes only", 0x100, 0x00400000},
    };
    for (const Case& c : cases) {
        std::string old = code, now = Random(37, 22) + code;  // the moved code
        for (size_t at = 5; at + 4 <= code.size(); at += 11 + at % 7) {
            const uint32_t address = c.firstAddress + static_cast<uint32_t>(at * 3);
            const auto moved = static_cast<uint32_t>(address + static_cast<uint64_t>(c.shift));
            for (int i = 0; i < 4; ++i) {
                old[at + i] = static_cast<char>(address >> (8 * i));
                now[37 + at + i] = static_cast<char>(moved >> (8 * i));
            }
        }
        const SuffixIndex index(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(old.data()), old.size()));
        // One window, and four scanned at once whose records must join where they meet.
        for (const uint64_t window : {kForm2WindowBytes, uint64_t{30000}}) {
            SCOPED_TRACE(std::string(c.what) + (window == kForm2WindowBytes ? ", one window" : ", four windows"));
            std::string pad;
            AppendPadHeader(pad, PadHeader{'P', static_cast<uint32_t>(now.size()), "x", 0});
            const std::string header = pad;
            DiffStats stats;
            const std::span<const uint8_t> bytes(reinterpret_cast<const uint8_t*>(now.data()), now.size());
            ASSERT_TRUE(AppendForm2Diff(index, bytes, pad, stats, {}, 0, window));
            // The windows, not the threads, decide the body: scanned in turn, or two threads
            // taking turns, they give the same bytes.
            for (const unsigned threads : {1u, 2u}) {
                std::string again = header;
                DiffStats ignored;
                ASSERT_TRUE(AppendForm2Diff(index, bytes, again, ignored, {}, threads, window));
                EXPECT_TRUE(again == pad) << threads << " thread(s) built another body";
            }
            EXPECT_EQ(stats.BytesFromSource + stats.BytesCarried, now.size());
            const Applied a = Apply(pad, &old);
            EXPECT_EQ(a.outcome, PadOutcome::Done);
            EXPECT_TRUE(a.bytes == now);
            EXPECT_LT(pad.size(), now.size() / 10) << "the changed addresses pack small";
        }
    }
}

// Threads whose windows are done help the slowest one, each from the middle of what a scan has
// left; a scan goes on with its helper's records where it comes to stand as the helper stood.
// However the threads meet, the body must be the one a single thread makes.
TEST(Form2Diff, HelpingThreadsLeaveTheBodyAsOneThreadMakesIt) {
    const std::string old = Random(600000, 31);
    // Three windows of old bytes with a changed byte now and then, which the scan crosses in
    // long strides; then one of short matches in noise, where it searches at every byte.
    std::string now = old.substr(0, 450000);
    for (size_t at = 1000; at < now.size(); at += 997) now[at] = static_cast<char>(now[at] ^ 0x5A);
    for (uint32_t piece = 0; now.size() < 600000; ++piece)
        now += old.substr(piece * 4099 % 590000, 7) + Random(5, piece) + old.substr(piece * 7919 % 590000, 40);
    now.resize(600000);
    const SuffixIndex index(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(old.data()), old.size()));
    const std::span<const uint8_t> bytes(reinterpret_cast<const uint8_t*>(now.data()), now.size());
    constexpr uint64_t kWindow = 150000;
    std::string alone;
    DiffStats stats;
    ASSERT_TRUE(AppendForm2Diff(index, bytes, alone, stats, {}, 1, kWindow));
    for (const unsigned threads : {2u, 4u}) {
        for (int run = 0; run < 5; ++run) {
            std::string body;
            ASSERT_TRUE(AppendForm2Diff(index, bytes, body, stats, {}, threads, kWindow));
            EXPECT_TRUE(body == alone) << threads << " threads, run " << run << ": another body";
        }
    }
    std::string pad;
    AppendPadHeader(pad, PadHeader{'P', static_cast<uint32_t>(now.size()), "x", 0});
    pad += alone;
    const Applied a = Apply(pad, &old);
    EXPECT_EQ(a.outcome, PadOutcome::Done);
    EXPECT_TRUE(a.bytes == now);
}

// The length of the longest prefix of text found anywhere in old, the slow way.
size_t LongestByHand(const std::string& old, const std::string& text) {
    size_t found = 0, limit = std::min(old.size(), text.size());
    while (found < limit) {  // the longest found length, by halves
        const size_t tried = found + (limit - found + 1) / 2;
        if (memmem(old.data(), old.size(), text.data(), tried)) found = tried;
        else limit = tried - 1;
    }
    return found;
}

// The search starts from the bucket of a text's first bytes (2, or 3 in old copies of 16 MiB or
// more). The old copy's last suffixes are shorter than a key and sort at the end of another
// key's bucket: texts that lead there, or run past the old copy's end, must still find the
// longest match, and read nothing outside the old copy.
TEST(SuffixIndex, FindsTheLongestMatchAsAFullSearchDoes) {
    const auto Letters = [](size_t size, uint32_t seed, int letters) {
        std::mt19937 r(seed);
        std::string s(size, 'a');
        for (char& c : s) c = static_cast<char>('a' + r() % letters);
        return s;
    };
    struct Case {
        const char* what;
        std::string old;
        size_t texts;
    };
    const Case cases[] = {
        {"two bytes", "ab", 0},
        {"a key and one more byte", "aab", 0},
        {"a repeat", std::string(40, 'a') + "ab" + std::string(40, 'a'), 0},
        {"two letters", Letters(3000, 1, 2) + "ba", 200},
        {"three letters, 3-byte keys", Letters(size_t{16} << 20, 2, 3) + "ca", 20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const SuffixIndex index(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(c.old.data()), c.old.size()));
        // The old copy's ends, followed by each letter, the keys just before them, and pieces of
        // the old copy with a byte changed further on.
        std::vector<std::string> texts;
        for (size_t tail = 1; tail <= 4 && tail <= c.old.size(); ++tail)
            for (const char* next : {"", "a", "b", "c", "ca", "aaaa"})
                texts.push_back(c.old.substr(c.old.size() - tail) + next);
        for (const char* text : {"bcc", "bccca", "bbb", "bba", "cab", "abab", "z", "az"}) texts.emplace_back(text);
        std::mt19937 r(7);
        for (size_t i = 0; i < c.texts; ++i) {
            std::string text = c.old.substr(r() % c.old.size(), 5 + r() % 60);
            if (text.size() > 8) text[3 + r() % (text.size() - 3)] = 'c';
            texts.push_back(text);
        }
        for (const std::string& text : texts) {
            const Match m = index.Longest(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(text.data()), text.size()), 0);
            const size_t expected = LongestByHand(c.old, text);
            // Shorter than a key, a match is not looked for.
            EXPECT_EQ(m.Length, expected < (c.old.size() >= (size_t{16} << 20) ? 3u : 2u) ? 0 : expected) << text;
            EXPECT_EQ(c.old.compare(m.Position, m.Length, text, 0, m.Length), 0) << text;
        }
    }
}

TEST(Matcher, FilesLargerThanOneParseWindow) {
    // The parse runs over windows of 1 MiB; commands cut at a window's end must join up.
    const std::string old = Random(1200000, 5);
    std::string now = old.substr(600000) + old.substr(0, 600000);
    now.insert(1048570, "0123456789");
    const std::string pad = Diff(old, now);
    const Applied a = Apply(pad, &old);
    EXPECT_EQ(a.outcome, PadOutcome::Done);
    EXPECT_TRUE(a.bytes == now);
    EXPECT_LE(pad.size(), 11u + 4 * 9 + 5 + 10);
}

// The engine's result is compared as it is written, block after block: a difference anywhere,
// and a new file of another length, must be found.
TEST(Verify, FindsADifferenceAnywhereInALargeFile) {
    const std::string old = Random(700000, 8);
    const std::string now = old.substr(1000) + Random(3000, 9) + old.substr(0, 1000);
    FileChange change{kKindPatch, "tamsel.exe", {}, {}, now.size(), 0x30000000, "tamsel.pad"};
    std::string pad;
    AppendPadHeader(pad, PadHeader{kKindPatch, static_cast<uint32_t>(now.size()), change.Name, change.FileTime});
    const std::vector<uint8_t> oldBytes = Bytes(old), nowBytes = Bytes(now);
    AppendForm2Diff(SuffixIndex(oldBytes), nowBytes, pad);
    struct Case {
        const char* what;
        size_t flip;  // of the expected bytes; npos: none
    };
    const Case cases[] = {{"the same bytes", std::string::npos},
                          {"the first byte", 0},
                          {"a byte in the second output block", 300000},
                          {"the last byte", now.size() - 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> expected = Bytes(now), source = Bytes(old);
        if (c.flip != std::string::npos) expected[c.flip] ^= 0x20;
        const std::string problem = Verify(Bytes(pad), change, &source, expected);
        EXPECT_EQ(problem, c.flip == std::string::npos ? "" : "the engine's result differs from the new file");
        EXPECT_TRUE(source == Bytes(old)) << "the old copy comes back";
    }
    std::vector<uint8_t> source = Bytes(old), longer = Bytes(now + "x");
    change.NewSize = longer.size();
    EXPECT_NE(Verify(Bytes(pad), change, &source, longer), "");
}

// A world on disk: the new version, the discs of each base, and the medium built from them.
class Medium : public ::testing::Test {
protected:
    fs::path root;

    void SetUp() override {
        root = fs::temp_directory_path() /
               ("mendlet_pack_" + std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
        fs::create_directories(root);
        Put("disc1/cd01.idx", "");
        Put("disc2/cd02.idx", "");
        Put("notice.txt", "Update notice\r\n");
        Put("mendlet.exe", "MZ");
    }
    void TearDown() override { fs::remove_all(root); }

    void Put(const std::string& rel, const std::string& bytes) {
        fs::create_directories((root / rel).parent_path());
        std::ofstream(root / rel, std::ios::binary) << bytes;
    }
    std::string Get(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }

    BuildOptions Options() {
        BuildOptions options;
        options.Out = root / "out";
        options.Inputs = PackInputs{root / "new", {{"1.0", root / "disc1", root / "disc2"}}};
        options.Manifest = UpdateManifest{"FIRST", "English", "1.02"};
        options.Notice = root / "notice.txt";
        options.Exe = root / "mendlet.exe";
        return options;
    }

    // The medium's PAD files by target name.
    std::map<std::string, std::string> Pads(const std::string& version = "1.0") {
        std::map<std::string, std::string> pads;
        for (const auto& entry : fs::directory_iterator(root / "out" / "data" / ("CD_" + version))) {
            const std::string bytes = Get(entry.path());
            MemoryStream stream(Bytes(bytes));
            PadHeader header;
            EXPECT_EQ(ReadPadHeaderFields(stream, header), PadRead::Ok);
            pads[header.Name] = bytes;
        }
        return pads;
    }

    bool NothingWritten() {
        for (const auto& entry : fs::directory_iterator(root))
            if (entry.path().filename().string().starts_with("out")) return false;
        return true;
    }
};

TEST_F(Medium, EachKindRoundTrips) {
    const std::string exeOld = Random(50000, 10), exeNew = exeOld.substr(0, 30000) + "patched" + exeOld.substr(30000);
    const std::string mrf = Random(40000, 11);
    Put("disc1/Bin/tamsel.exe", exeOld);
    Put("new/Bin/tamsel.exe", exeNew);                      // changed on its disc: P
    Put("disc1/Resources/tq00.mrf", mrf);
    Put("new/Resources/tq00.mrf", mrf);                     // unchanged: no PAD file
    Put("new/Resources/tq70.mrf", "added");                 // not on the discs: A
    Put("disc2/Resources/tq61.loc", "old text");            // gone from the new version: D
    Put("disc2/Bin/tqlaunch.dll", Random(1000, 12));        // its old copy is on the other disc: A
    Put("new/Bin/tqlaunch.dll", Random(1000, 13));
    Put("disc1/readme.txt", "read me, 1.0");
    Put("new/README.TXT", "read me, 1.02");                 // a name in capitals: P, case kept
    Put("disc2/Resources/tq22.mrf", Random(5000, 14));
    Put("new/Resources/tq22.mrf", "");                      // an empty new file: P
    Put("disc2/setup.exe", "not a game file");              // not where the updater looks: ignored

    std::vector<BuiltFile> built;
    std::string error;
    ASSERT_EQ(BuildMedium(Options(), {}, built, error), Outcome::Ok) << error;
    EXPECT_EQ(Get(root / "out" / "data" / "Update.txt"), "Update notice\r\n");
    const UpdateManifest manifest = ParseManifest(Get(root / "out" / "data.bin"));
    EXPECT_EQ(manifest.FromVersion, "FIRST");
    EXPECT_EQ(manifest.UpdateLanguage, "English");
    EXPECT_EQ(manifest.ToVersion, "1.02");

    const std::string olds[] = {exeOld, "read me, 1.0", Random(5000, 14)};
    struct Want {
        std::string name;
        uint8_t kind;
        std::string now;
        const std::string* old;
    };
    const Want wants[] = {
        {"tamsel.exe", 'P', exeNew, &olds[0]},
        {"tq70.mrf", 'A', "added", nullptr},
        {"tq61.loc", 'D', "", nullptr},
        {"tqlaunch.dll", 'A', Random(1000, 13), nullptr},
        {"README.TXT", 'P', "read me, 1.02", &olds[1]},
        {"tq22.mrf", 'P', "", &olds[2]},
    };
    const auto pads = Pads();
    EXPECT_EQ(pads.size(), std::size(wants));
    for (const Want& want : wants) {
        SCOPED_TRACE(want.name);
        ASSERT_TRUE(pads.count(want.name));
        const Applied a = Apply(pads.at(want.name), want.old);
        EXPECT_EQ(a.header.Kind, want.kind);
        if (want.kind == 'D') continue;
        EXPECT_EQ(a.outcome, PadOutcome::Done);
        EXPECT_EQ(a.bytes, want.now);
        EXPECT_EQ(a.header.TargetSize, want.now.size());
    }
    EXPECT_EQ(pads.at("tq22.mrf").size(), 10u + 8);  // the header alone

    // The hash list: the manifest's fields and the control files as written, every PAD file
    // with what its header says, what each makes, the old copy each reads.
    HashList list;
    ASSERT_TRUE(ParseHashList(Get(root / "out" / "data" / "hashes.txt"), list));
    EXPECT_EQ(list.Version, 3u);
    EXPECT_EQ(list.FromVersion, "FIRST");
    EXPECT_EQ(list.UpdateLanguage, "English");
    EXPECT_EQ(list.ToVersion, "1.02");
    ASSERT_EQ(list.Controls.size(), 2u);
    EXPECT_EQ(list.Controls[0].Path, "data.bin");
    EXPECT_EQ(list.Controls[0].Hash, HashHex(Bytes(Get(root / "out" / "data.bin"))));
    EXPECT_EQ(list.Controls[1].Path, "data\\Update.txt");
    EXPECT_EQ(list.Controls[1].Hash, HashHex(Bytes("Update notice\r\n")));
    EXPECT_EQ(list.Pads.size(), std::size(wants));
    EXPECT_EQ(list.Produced.size(), std::size(wants) - 1);
    EXPECT_EQ(list.Sources.size(), 3u);
    for (const auto& entry : fs::directory_iterator(root / "out" / "data" / "CD_1.0")) {
        const std::string bytes = Get(entry.path());
        const std::string path = "data\\CD_1.0\\" + entry.path().filename().string();
        const Want& want = *std::find_if(std::begin(wants), std::end(wants), [&](const Want& w) {
            return bytes.find(w.name) == 6;  // the header's Name
        });
        SCOPED_TRACE(path);
        const HashEntry* pad = HashIndex(list.Pads).Find(path);
        ASSERT_NE(pad, nullptr);
        EXPECT_EQ(pad->Hash, HashHex(Bytes(bytes)));
        MemoryStream stream(Bytes(bytes));
        PadHeader header;
        ASSERT_EQ(ReadPadHeaderFields(stream, header), PadRead::Ok);
        EXPECT_EQ(pad->Kind, want.kind);
        EXPECT_EQ(pad->TargetSize, want.now.size());
        EXPECT_EQ(pad->FileTime, header.FileTime);
        EXPECT_EQ(pad->TargetName, want.name);
        const HashEntry* made = HashIndex(list.Produced).Find(path);
        const HashEntry* read = HashIndex(list.Sources).Find(path);
        EXPECT_EQ(made != nullptr, want.kind != 'D');
        EXPECT_EQ(read != nullptr, want.kind == 'P');
        if (made) {
            EXPECT_EQ(made->Size, want.now.size());
            EXPECT_EQ(made->Hash, PieceHash(Bytes(want.now)));
        }
        if (read) {
            EXPECT_EQ(read->Size, want.old->size());
            EXPECT_EQ(read->Hash, FingerprintBytes(Bytes(*want.old)));
        }
    }

    std::vector<std::string> lines, problems;
    EXPECT_EQ(CheckMedium(root / "out", Options().Inputs, lines, problems, error), Outcome::Ok)
        << (problems.empty() ? error : problems[0]);
}

TEST_F(Medium, FileTimeIsTheNewFilesLocalTimeInDosForm) {
    Put("new/Bin/tamsel.exe", "new");
    std::tm local{};
    local.tm_year = 2003 - 1900, local.tm_mon = 10, local.tm_mday = 28;
    local.tm_hour = 16, local.tm_min = 45, local.tm_sec = 20, local.tm_isdst = -1;
    const auto when = std::chrono::system_clock::from_time_t(std::mktime(&local));
    fs::last_write_time(root / "new/Bin/tamsel.exe", std::chrono::file_clock::from_sys(when));
    std::vector<BuiltFile> built;
    std::string error;
    ASSERT_EQ(BuildMedium(Options(), {}, built, error), Outcome::Ok) << error;
    MemoryStream stream(Bytes(Pads().at("tamsel.exe")));
    PadHeader header;
    ReadPadHeaderFields(stream, header);
    EXPECT_EQ(header.FileTime, 0x2F7C85AAu);  // 2003-11-28 16:45:20
}

TEST_F(Medium, RefusalsNameTheFileAndWriteNothing) {
    struct Case {
        const char* what;
        std::string rel;  // a file added to a valid new version
        std::string message;
    };
    const Case cases[] = {
        {"a name the updater refuses", "new/Bin/con.dll", "con.dll"},
        {"not in the folder the rule gives", "new/Bin/tq00.mrf", "must lie in Resources\\"},
        {"in a folder the updater never uses", "new/Extra/x.dll", "x.dll"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(root / "new");
        Put("new/Bin/tamsel.exe", "ok");
        Put(c.rel, "x");
        std::vector<BuiltFile> built;
        std::string error;
        EXPECT_EQ(BuildMedium(Options(), {}, built, error), Outcome::Refused);
        EXPECT_NE(error.find(c.message), std::string::npos) << error;
        EXPECT_TRUE(NothingWritten());
    }
}

TEST_F(Medium, RefusesAFileOf4GiBWithoutReadingIt) {
    Put("new/Resources/tq99.mrf", "");
    fs::resize_file(root / "new/Resources/tq99.mrf", uint64_t{1} << 32);  // sparse
    std::vector<BuiltFile> built;
    std::string error;
    EXPECT_EQ(BuildMedium(Options(), {}, built, error), Outcome::Refused);
    EXPECT_NE(error.find("tq99.mrf is 4 GiB or larger"), std::string::npos) << error;
    EXPECT_TRUE(NothingWritten());
}

// Files are compared on several threads; the plan, the progress counts and the first failure
// must be the ones a single thread finds, in the files' order.
TEST_F(Medium, ComparingOnSeveralThreadsPlansAsOneThread) {
    for (int n = 0; n < 40; ++n) {
        const std::string name = std::string("f").append(std::to_string(10 + n)).append(".dll");
        const std::string body = std::to_string(n) + std::string(n * 1000, 'x');
        Put("new/Bin/" + name, std::string("new ").append(body));
        if (n % 4 == 1) continue;  // no old copy: carried whole
        Put("disc2/Bin/" + name, std::string(n % 4 == 0 ? "new " : "old ").append(body));
    }
    const auto plan = [&](unsigned threads, std::vector<BasePlan>& result, std::vector<size_t>& counts) {
        std::string error;
        PlanEvents events;
        events.Comparing = [&](size_t done, size_t) { counts.push_back(done); };
        PlanMedium(Options().Inputs, result, error, events, threads);
        return error;
    };
    const auto summary = [](const std::vector<BasePlan>& p) {
        std::string text;
        for (const BasePlan& base : p) {
            for (const FileChange& change : base.Changes) text += KindText(change.Kind) + " " + change.Name + " " + change.PadName + "\n";
            for (const std::string& name : base.Unchanged) text += "= " + name + "\n";
        }
        return text;
    };
    std::vector<BasePlan> alone, shared;
    std::vector<size_t> aloneCounts, sharedCounts;
    ASSERT_EQ(plan(1, alone, aloneCounts), "");
    ASSERT_EQ(plan(4, shared, sharedCounts), "");
    EXPECT_EQ(summary(shared), summary(alone));
    EXPECT_NE(summary(alone).find("= f10.dll"), std::string::npos);
    EXPECT_NE(summary(alone).find("P f12.dll f12.pad"), std::string::npos);
    EXPECT_NE(summary(alone).find("A f11.dll f11.pad"), std::string::npos);
    EXPECT_EQ(sharedCounts, aloneCounts) << "each count told once, in order";

    // Two old copies the format cannot take: the first in the files' order is named.
    for (const char* name : {"f20.dll", "f42.dll"}) fs::resize_file(root / "disc2/Bin" / name, uint64_t{1} << 32);
    for (const unsigned threads : {1u, 4u}) {
        std::vector<BasePlan> p;
        std::vector<size_t> counts;
        const std::string error = plan(threads, p, counts);
        EXPECT_NE(error.find("f20.dll is 4 GiB or larger"), std::string::npos) << threads << " threads: " << error;
    }
}

TEST_F(Medium, RefusesAMissingDiscMarker) {
    Put("new/Bin/tamsel.exe", "x");
    fs::remove(root / "disc2/cd02.idx");
    std::vector<BuiltFile> built;
    std::string error;
    EXPECT_EQ(BuildMedium(Options(), {}, built, error), Outcome::Refused);
    EXPECT_NE(error.find("cd02.idx"), std::string::npos) << error;
    EXPECT_TRUE(NothingWritten());
}

TEST_F(Medium, AFailureHalfwayLeavesNoOutput) {
    Put("new/Bin/a.dll", "first");
    Put("new/Bin/b.dll", "second");
    std::vector<BuiltFile> built;
    std::string error;
    // The new files vanish once the first PAD file is written; the second one is missed.
    const auto progress = [this](size_t done, size_t, uint64_t, uint64_t, const std::string&) {
        if (done == 1) fs::remove(root / "new/Bin/a.dll"), fs::remove(root / "new/Bin/b.dll");
    };
    BuildEvents events;
    events.Progress = progress;
    BuildOptions options = Options();
    options.Threads = 1;  // b.dll is read only once a.dll is done
    EXPECT_EQ(BuildMedium(options, events, built, error), Outcome::Failed);
    EXPECT_NE(error.find(".dll"), std::string::npos) << error;
    EXPECT_TRUE(NothingWritten());
}

TEST_F(Medium, OutputMustBeNewOrEmpty) {
    Put("new/Bin/a.dll", "x");
    Put("out/something", "");
    std::vector<BuiltFile> built;
    std::string error;
    EXPECT_EQ(BuildMedium(Options(), {}, built, error), Outcome::Refused);
    EXPECT_EQ(Get(root / "out/something"), "");
    fs::remove(root / "out/something");  // an empty folder will do
    EXPECT_EQ(BuildMedium(Options(), {}, built, error), Outcome::Ok) << error;
}

TEST_F(Medium, TwoBasesGetAFolderEach) {
    Put("disc101/1/cd01.idx", "");
    Put("disc101/2/cd02.idx", "");
    Put("disc1/Bin/tamsel.exe", "version 1.0");
    Put("disc101/1/Bin/tamsel.exe", "version 1.01");
    Put("new/Bin/tamsel.exe", "version 1.02");
    BuildOptions options = Options();
    options.Inputs.Bases.push_back({"1.01", root / "disc101/1", root / "disc101/2"});
    std::vector<BuiltFile> built;
    std::string error;
    ASSERT_EQ(BuildMedium(options, {}, built, error), Outcome::Ok) << error;
    const std::string old10 = "version 1.0", old101 = "version 1.01";
    EXPECT_EQ(Apply(Pads("1.0").at("tamsel.exe"), &old10).bytes, "version 1.02");
    EXPECT_EQ(Apply(Pads("1.01").at("tamsel.exe"), &old101).bytes, "version 1.02");
}

TEST_F(Medium, CheckAndShowFindADamagedPadFile) {
    Put("disc1/Bin/tamsel.exe", Random(20000, 20));
    Put("new/Bin/tamsel.exe", Random(20000, 20) + "more");
    struct Case {
        int format;
        const char* flipped;  // what check says of the last byte changed
        const char* cut;      // what show says of the file cut by two bytes
    };
    const Case cases[] = {
        {1, "differs from the new file", "damaged: the file ends inside the data"},
        {2, "the engine found it damaged", "damaged: its streams' sizes"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("form " + std::to_string(c.format));
        fs::remove_all(root / "out");
        BuildOptions options = Options();
        options.PadFormat = c.format;
        std::vector<BuiltFile> built;
        std::string error;
        ASSERT_EQ(BuildMedium(options, {}, built, error), Outcome::Ok) << error;
        const fs::path pad = root / "out/data/CD_1.0/tamsel.pad";
        std::vector<std::string> lines, problems;
        EXPECT_EQ(DescribePad(pad, lines, error), Outcome::Ok);
        EXPECT_EQ(lines.at(0), "Kind:       P");

        std::string bytes = Get(pad);
        EXPECT_EQ(bytes[10 + 10] == 'Z', c.format == 2);  // after the header of "tamsel.exe"
        bytes.back() ^= 1;  // a carried byte, or the extra stream's checksum
        std::ofstream(pad, std::ios::binary) << bytes;
        EXPECT_EQ(CheckMedium(root / "out", Options().Inputs, lines, problems, error), Outcome::Mismatch);
        ASSERT_EQ(problems.size(), 2u);
        EXPECT_NE(problems[0].find(c.flipped), std::string::npos) << problems[0];
        EXPECT_EQ(problems[1], "the hash list's \"pad\" entry for data\\CD_1.0\\tamsel.pad does not match the files");

        bytes.resize(bytes.size() - 2);
        std::ofstream(pad, std::ios::binary | std::ios::trunc) << bytes;
        EXPECT_EQ(DescribePad(pad, lines, error), Outcome::Mismatch);
        EXPECT_TRUE(lines.back().starts_with(c.cut)) << lines.back();
    }
}

}  // namespace
}  // namespace mendlet::pack

namespace mendlet::pack {
namespace {

// The updater trusts the hash list over the files: check must find every way it can be out of step.
TEST_F(Medium, CheckComparesTheHashListWithTheFiles) {
    Put("disc1/Bin/tamsel.exe", Random(5000, 3));
    Put("new/Bin/tamsel.exe", Random(5000, 3) + "more");
    Put("new/readme.txt", "read me");
    const std::string pad = "data\\CD_1.0\\tamsel.pad";
    struct Case {
        const char* name;
        std::function<std::string(std::string)> change;  // of the list's text; "" removes the list
        std::string problem;                              // empty: check finds nothing
        std::string note = "";                            // a line check prints when it finds nothing
    };
    const auto replace = [](std::string text, const std::string& from, const std::string& to) {
        const size_t at = text.find(from);
        return at == std::string::npos ? text : text.replace(at, from.size(), to);
    };
    // The first line that holds part.
    const auto dropLine = [](std::string text, const std::string& part) {
        const size_t found = text.find(part);
        if (found == std::string::npos) return text;
        const size_t at = text.rfind('\n', found) + 1;
        return text.erase(at, text.find('\n', at) + 1 - at);
    };
    // The last digit of the hash on the first line that starts so, the hash right after.
    const auto flipHashDigit = [](std::string text, const std::string& start) {
        const size_t at = text.find("\n" + start);
        if (at != std::string::npos) {
            char& digit = text[at + 1 + start.size() + 63];
            digit = digit == '0' ? '1' : '0';
        }
        return text;
    };
    const Case cases[] = {
        {"as built", [](std::string t) { return t; }, ""},
        {"no list", [](std::string) { return std::string(); }, "no hash list "},
        {"damaged", [&](std::string t) { return replace(t, "mendlet-hashes 3", "mendlet-hashes 9"); }, "is damaged"},
        {"of version 2",
         [](std::string t) {
             HashList old;
             if (!ParseHashList(t, old)) return std::string();
             old.Version = 2;
             return FormatHashList(old);
         },
         "an old hash list (version 2): it covers neither data.bin, nor the notice, nor what each PAD file does"},
        {"another version in the header", [&](std::string t) { return replace(t, "\r\nto 1.02\r\n", "\r\nto 1.03\r\n"); },
         "the hash list's header says from FIRST, language English, to 1.03; data.bin says from FIRST, language "
         "English, to 1.02"},
        {"the manifest's hash", [&](std::string t) { return flipHashDigit(t, "file "); },
         "the hash list's \"file\" entry for data.bin does not match the files"},
        {"the notice left out", [&](std::string t) { return dropLine(t, " data\\Update.txt\r\n"); },
         "the hash list has no \"file\" entry for data\\Update.txt"},
        {"a PAD file's kind", [&](std::string t) { return replace(t, " P 5004 ", " A 5004 "); },
         "the hash list's \"pad\" entry for " + pad + " says kind A, 5004 bytes, "},
        {"a PAD file's target", [&](std::string t) { return replace(t, "|tamsel.exe", "|tamsel.ex_"); },
         "for tamsel.ex_; the PAD file's header says kind P, 5004 bytes, "},
        {"a PAD file's size", [&](std::string t) { return replace(t, " P 5004 ", " P 5005 "); },
         "says kind P, 5005 bytes"},
        {"a PAD file's hash", [&](std::string t) { return flipHashDigit(t, "pad "); },
         "the hash list's \"pad\" entry for " + pad + " does not match the files"},
        {"a new file's size", [&](std::string t) { return replace(t, "new 5004 ", "new 5005 "); },
         "the hash list's \"new\" entry for " + pad + " does not match the files"},
        {"an old copy left out", [&](std::string t) { return dropLine(t, "old "); },
         "the hash list has no \"old\" entry for " + pad},
        {"a file the medium lacks",
         [&](std::string t) { return t + "pad " + std::string(64, 'a') + " A 1 0 data\\CD_1.0\\extra.pad|extra.dll\r\n"; },
         "the hash list has a \"pad\" entry for data\\CD_1.0\\extra.pad, which the medium does not need"},
        // Players' repair trusts these: a wrong one reports a sound file damaged, or copies the
        // wrong bytes; one left out only narrows what repair does.
        {"a game file's hash", [&](std::string t) { return flipHashDigit(t, "game 5004 "); },
         "the hash list's \"game\" entry for tamsel.exe does not match the new version's file"},
        {"a game file's size", [&](std::string t) { return replace(t, "game 5004 ", "game 5005 "); },
         "the hash list's \"game\" entry for tamsel.exe does not match the new version's file"},
        {"a game file the new version lacks", [&](std::string t) { return t + "game 1 " + std::string(64, 'a') + " extra.dll\r\n"; },
         "the hash list's \"game\" entry for extra.dll names no file of the new version"},
        {"a disc said to hold a changed file", [&](std::string t) { return t + "same 1.0 TAMSEL.EXE\r\n"; },
         "the hash list's \"same\" entry of 1.0 for TAMSEL.EXE does not match the discs"},
        {"a game file left out", [&](std::string t) { return dropLine(t, "game 7 "); }, "",
         "note: readme.txt has no \"game\" entry in the hash list: players' repair does not check it"},
        {"a base check is not given", [&](std::string t) { return t + "same 1.01 readme.txt\r\n"; }, "",
         "note: the hash list's \"same\" entries of 1.01 were not checked: no --base 1.01 given"},
    };
    std::vector<BuiltFile> built;
    std::string error;
    ASSERT_EQ(BuildMedium(Options(), {}, built, error), Outcome::Ok) << error;
    const fs::path list = root / "out/data/hashes.txt";
    const std::string asBuilt = Get(list);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string text = c.change(asBuilt);
        fs::remove(list);
        if (!text.empty()) std::ofstream(list, std::ios::binary) << text;
        std::vector<std::string> lines, problems;
        if (c.problem.empty()) {
            EXPECT_EQ(CheckMedium(root / "out", Options().Inputs, lines, problems, error), Outcome::Ok)
                << (problems.empty() ? error : problems[0]);
            EXPECT_TRUE(c.note.empty() || std::find(lines.begin(), lines.end(), c.note) != lines.end()) << c.note;
            continue;
        }
        EXPECT_NE(text, asBuilt);
        EXPECT_EQ(CheckMedium(root / "out", Options().Inputs, lines, problems, error), Outcome::Mismatch);
        ASSERT_EQ(problems.size(), 1u);
        EXPECT_NE(problems[0].find(c.problem), std::string::npos) << problems[0];
    }
}

// The signed list vouches for the control files and each PAD file's header: check must find a
// medium whose files moved away from the list, however the list itself stayed.
TEST_F(Medium, CheckFindsControlFilesAndHeadersThatLeftTheList) {
    Put("disc1/Bin/tamsel.exe", Random(5000, 3));
    Put("new/Bin/tamsel.exe", Random(5000, 3) + "more");
    const std::string padPath = "data\\CD_1.0\\tamsel.pad";
    struct Case {
        const char* name;
        std::function<void(const fs::path& medium)> change;
        std::vector<std::string> problems;  // each within one problem line, in order
    };
    const Case cases[] = {
        {"data.bin says another version",
         [&](const fs::path& m) { std::ofstream(m / "data.bin", std::ios::binary) << ComposeManifest({"FIRST", "English", "1.03"}); },
         {"the hash list's header says from FIRST, language English, to 1.02; data.bin says from FIRST, language "
          "English, to 1.03",
          "the hash list's \"file\" entry for data.bin does not match the files"}},
        {"data.bin with the same fields in other bytes",
         [&](const fs::path& m) {
             std::ofstream(m / "data.bin", std::ios::binary) << ComposeManifest({"FIRST", "English", "1.02"}) + "\r\n";
         },
         {"the hash list's \"file\" entry for data.bin does not match the files"}},
        {"another notice", [&](const fs::path& m) { std::ofstream(m / "data/Update.txt", std::ios::binary) << "Other"; },
         {"the hash list's \"file\" entry for data\\Update.txt does not match the files"}},
        // Named once, by what is missing, not again by the list.
        {"no data.bin", [&](const fs::path& m) { fs::remove(m / "data.bin"); }, {"no manifest "}},
        {"no notice", [&](const fs::path& m) { fs::remove(m / "data/Update.txt"); }, {"no notice "}},
        {"a PAD file whose header gives another time",
         [&](const fs::path& m) {
             std::string bytes = Get(m / "data/CD_1.0/tamsel.pad");
             bytes[6 + 10] ^= 2;  // FileTime's low byte, after the name "tamsel.exe"
             std::ofstream(m / "data/CD_1.0/tamsel.pad", std::ios::binary) << bytes;
         },
         {"1.0: tamsel.pad P tamsel.exe: FileTime ",
          "the hash list's \"pad\" entry for " + padPath + " does not match the files",
          "the hash list's \"pad\" entry for " + padPath + " says kind P, 5004 bytes, "}},
    };
    std::vector<BuiltFile> built;
    std::string error;
    ASSERT_EQ(BuildMedium(Options(), {}, built, error), Outcome::Ok) << error;
    fs::copy(root / "out", root / "as_built", fs::copy_options::recursive);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(root / "out");
        fs::copy(root / "as_built", root / "out", fs::copy_options::recursive);
        c.change(root / "out");
        std::vector<std::string> lines, problems;
        EXPECT_EQ(CheckMedium(root / "out", Options().Inputs, lines, problems, error), Outcome::Mismatch);
        ASSERT_EQ(problems.size(), c.problems.size()) << (problems.empty() ? "" : problems[0]);
        for (size_t i = 0; i < problems.size(); ++i) EXPECT_NE(problems[i].find(c.problems[i]), std::string::npos) << problems[i];
    }
}

// Both sides indexed: comparing lists of a very large medium takes time in proportion to its
// entries. Quadratic look-ups would not end in any test's time here.
TEST(HashListDifferences, ComparesLargeListsEntryByEntry) {
    const std::string h(64, 'd');
    HashList needed;
    for (uint32_t i = 0; i < 50000; ++i) {
        // Built by appending: GCC 12's -Wrestrict misfires on "f" + text in an optimised build.
        std::string path = "data\\CD_1.0\\f", target = "f";
        path += std::to_string(i);
        path += ".pad";
        target += std::to_string(i);
        target += ".dll";
        needed.Pads.push_back({path, 0, h, 'P', i, 0x2F7C85AA, target});
        needed.Produced.push_back({path, i, h});
    }
    HashList listed = needed;
    std::reverse(listed.Pads.begin(), listed.Pads.end());  // the order does not matter
    EXPECT_TRUE(HashListDifferences(needed, listed).empty());
    listed.Pads[10].FileTime ^= 1;
    listed.Produced[20].Path = "DATA\\CD_1.0\\F20.PAD";  // nor the letters' case
    listed.Produced[30].Hash[0] = 'e';
    const std::vector<std::string> differences = HashListDifferences(needed, listed);
    ASSERT_EQ(differences.size(), 2u);
    EXPECT_NE(differences[0].find("\"pad\" entry for data\\CD_1.0\\f49989.pad says kind P, 49989 bytes"), std::string::npos)
        << differences[0];
    EXPECT_EQ(differences[1], "the hash list's \"new\" entry for data\\CD_1.0\\f30.pad does not match the files");
}

// The "game" and "same" entries of a medium's hash list, read back.
struct GameEntries {
    std::vector<std::string> game, same;  // "name size hash", "base name", in the list's order
};

GameEntries ReadGameEntries(const std::string& text) {
    HashList list;
    EXPECT_TRUE(ParseHashList(text, list));
    GameEntries entries;
    for (const HashEntry& e : list.Game) entries.game.push_back(e.Path + " " + std::to_string(e.Size) + " " + e.Hash);
    for (const HashEntry& e : list.Same) entries.same.push_back(e.Base + " " + e.Path);
    return entries;
}

// Repair checks every file of the new version against its "game" entry, and copies a file back
// from a base's discs only where a "same" entry says they hold its very bytes where the updater
// looks for its old copy.
TEST_F(Medium, GameEntriesNameEveryFileAndSameEntriesTheUnchangedOnes) {
    Put("disc101/1/cd01.idx", "");
    Put("disc101/2/cd02.idx", "");
    const std::string exe = Random(70000, 40);
    // Several of the comparing's buffers and of the hash's pieces, the last piece short.
    const std::string mrf = Random((size_t{9} << 18) + 12345, 41);
    Put("new/Bin/tamsel.exe", exe);
    Put("disc1/Bin/tamsel.exe", "version 1.0");       // 1.0: P
    Put("disc101/1/Bin/tamsel.exe", exe);             // 1.01: the same
    Put("new/Bin/tqlaunch.dll", "launcher");
    Put("disc2/Bin/tqlaunch.dll", "launcher");        // 1.0: on the disc the updater does not look on: A
    Put("disc101/1/Bin/tqlaunch.dll", "launcher");    // 1.01: the same
    Put("new/Resources/tq00.mrf", mrf);
    Put("disc1/Resources/TQ00.MRF", mrf);             // the same in both, whatever the case
    Put("disc101/1/Resources/tq00.mrf", mrf);
    Put("new/Resources/tq70.mrf", "added");           // on no disc: A
    Put("new/readme.txt", "");
    Put("disc1/readme.txt", "");                      // 1.0: the same, empty; 1.01: A
    Put("disc2/Resources/tq61.loc", "gone");          // 1.0: D, no file of the new version
    BuildOptions options = Options();
    options.Inputs.Bases.push_back({"1.01", root / "disc101/1", root / "disc101/2"});
    std::vector<BuiltFile> built;
    std::string error;
    size_t unchanged = 0;
    ASSERT_EQ(BuildMedium(options, {}, built, error, &unchanged), Outcome::Ok) << error;

    const GameEntries entries = ReadGameEntries(Get(root / "out/data/hashes.txt"));
    const auto game = [](const std::string& name, const std::string& bytes) {
        return name + " " + std::to_string(bytes.size()) + " " + PieceHash(Bytes(bytes));
    };
    EXPECT_EQ(entries.game, (std::vector<std::string>{game("tamsel.exe", exe), game("tqlaunch.dll", "launcher"),
                                                      game("tq00.mrf", mrf), game("tq70.mrf", "added"),
                                                      game("readme.txt", "")}));
    EXPECT_EQ(entries.same, (std::vector<std::string>{"1.0 tq00.mrf", "1.0 readme.txt", "1.01 tamsel.exe",
                                                      "1.01 tqlaunch.dll", "1.01 tq00.mrf"}));
    EXPECT_EQ(KindCount(built, unchanged), "P 1, A 4, D 1, unchanged 5, check only 0");

    std::vector<std::string> lines, problems;
    EXPECT_EQ(CheckMedium(root / "out", options.Inputs, lines, problems, error), Outcome::Ok)
        << (problems.empty() ? error : problems[0]);
    EXPECT_NE(std::find(lines.begin(), lines.end(),
                        "hash list: players can check 5 of the new version's 5 files; the discs of 1.0 hold 2 of "
                        "them unchanged; the discs of 1.01 hold 3 of them unchanged"),
              lines.end());
    for (const std::string& line : lines) EXPECT_FALSE(line.starts_with("note:")) << line;
}

// A base served by an empty PAD folder: the tool has not seen its discs, so its players can
// check each file but repair none. The publisher sees it in the table and in the count.
TEST_F(Medium, FilesABaseCanOnlyCheckAreShownAsSuch) {
    Put("new/Bin/tamsel.exe", "version 1.02");
    Put("disc1/Bin/tamsel.exe", "version 1.02");
    Put("new/Resources/tq70.mrf", "added");
    Put("new/Bin/options.cfg", "fullscreen=1");
    BuildOptions options = Options();
    options.Manifest.FromVersion = "ALL";
    options.UnchangedBases = {"1.01"};
    options.NoCheck = {"*.cfg"};  // not checked at all, so not "check only" either
    std::vector<BuiltFile> built;
    std::string error;
    size_t unchanged = 0;
    ASSERT_EQ(BuildMedium(options, {}, built, error, &unchanged), Outcome::Ok) << error;
    EXPECT_EQ(KindCount(built, unchanged), "P 0, A 2, D 0, unchanged 1, check only 2");
    // The table's rows, as words.
    std::vector<std::string> rows;
    std::istringstream table(FormatTable(built));
    for (std::string line; std::getline(table, line);) {
        std::istringstream words(line);
        std::string row;
        for (std::string word; words >> word;) row += (row.empty() ? "" : " ") + word;
        rows.push_back(row);
    }
    uint64_t padTotal = 0;
    for (const BuiltFile& file : built) padTotal += file.PadSize;
    ASSERT_EQ(rows.size(), 6u) << FormatTable(built);
    EXPECT_TRUE(rows[1].starts_with("1.0 A options.cfg 12 ")) << rows[1];
    EXPECT_TRUE(rows[2].starts_with("1.0 A tq70.mrf 5 ")) << rows[2];
    EXPECT_EQ(rows[3], "1.01 - tamsel.exe 12 check only");
    EXPECT_EQ(rows[4], "1.01 - tq70.mrf 5 check only");
    EXPECT_EQ(rows[5], "total 17 " + std::to_string(padTotal)) << "the PAD files' totals alone";
}

// --no-check leaves the files the game rewrites itself out of players' checks, and nothing else:
// a name alone matches in any folder, a folder narrows it; a pattern that matches nothing is
// named, since the files it meant would be reported damaged.
TEST_F(Medium, NoCheckLeavesMatchingFilesOut) {
    Put("new/Bin/tamsel.exe", "version 1.02");
    Put("disc1/Bin/tamsel.exe", "version 1.0");    // P
    Put("new/Bin/options.cfg", "fullscreen=1");
    Put("disc2/Bin/options.cfg", "fullscreen=1");  // unchanged: a "same" entry
    Put("new/Bin/session.log", "");                // A
    Put("new/Resources/tq00.mrf", "map");
    Put("disc1/Resources/tq00.mrf", "map");        // unchanged
    struct Case {
        std::vector<std::string> patterns;
        std::vector<std::string> game, same;  // names left in
        std::vector<std::string> warnings;    // the patterns named as matching nothing
    };
    const std::vector<std::string> all = {"options.cfg", "session.log", "tamsel.exe", "tq00.mrf"};  // in path order
    const Case cases[] = {
        {{}, all, {"options.cfg", "tq00.mrf"}, {}},
        {{"*.CFG", "*.log"}, {"tamsel.exe", "tq00.mrf"}, {"tq00.mrf"}, {}},
        {{"bin\\options.???"}, {"session.log", "tamsel.exe", "tq00.mrf"}, {"tq00.mrf"}, {}},
        {{"Bin/*"}, {"tq00.mrf"}, {"tq00.mrf"}, {}},
        {{"tq00.mrf"}, {"options.cfg", "session.log", "tamsel.exe"}, {"options.cfg"}, {}},
        {{"*s*n*.*"}, {"options.cfg", "tamsel.exe", "tq00.mrf"}, {"options.cfg", "tq00.mrf"}, {}},
        // tq00.mrf lives in Resources, and no file ends so.
        {{"Bin\\tq00.mrf", "*.ini", "*.log"}, {"options.cfg", "tamsel.exe", "tq00.mrf"}, {"options.cfg", "tq00.mrf"},
         {"Bin\\tq00.mrf", "*.ini"}},
    };
    std::map<std::string, std::string> pads;
    for (const Case& c : cases) {
        std::string patterns;
        for (const std::string& p : c.patterns) patterns += p + " ";
        SCOPED_TRACE(patterns);
        fs::remove_all(root / "out");
        BuildOptions options = Options();
        options.NoCheck = c.patterns;
        std::vector<std::string> warnings, notes;
        BuildEvents events;
        events.Plan.Warning = [&](const std::string& text) { warnings.push_back(text); };
        events.Note = [&](const std::string& text) { notes.push_back(text); };
        std::vector<BuiltFile> built;
        std::string error;
        ASSERT_EQ(BuildMedium(options, events, built, error), Outcome::Ok) << error;

        const GameEntries entries = ReadGameEntries(Get(root / "out/data/hashes.txt"));
        std::vector<std::string> game, same;
        for (const std::string& e : entries.game) game.push_back(e.substr(0, e.find(' ')));
        for (const std::string& e : entries.same) same.push_back(e.substr(e.find(' ') + 1));
        EXPECT_EQ(game, c.game);
        EXPECT_EQ(same, c.same);
        ASSERT_EQ(warnings.size(), c.warnings.size());
        for (size_t i = 0; i < warnings.size(); ++i)
            EXPECT_TRUE(warnings[i].starts_with("--no-check " + c.warnings[i] + " matches no file of the new version"))
                << warnings[i];
        EXPECT_EQ(notes.size(), c.patterns.size() - c.warnings.size());
        // Left out of the checks only: the PAD files are the same whatever the patterns.
        if (pads.empty()) pads = Pads();
        EXPECT_EQ(Pads(), pads);
        // Check names each file left out, and finds nothing wrong.
        std::vector<std::string> lines, problems;
        EXPECT_EQ(CheckMedium(root / "out", options.Inputs, lines, problems, error), Outcome::Ok)
            << (problems.empty() ? error : problems[0]);
        EXPECT_EQ(std::count_if(lines.begin(), lines.end(), [](const std::string& l) { return l.starts_with("note: "); }),
                  static_cast<std::ptrdiff_t>(all.size() - c.game.size()));
    }
}

TEST(NoCheck, PatternsMatchNamesOrPathsWithoutCase) {
    struct Case {
        const char* pattern;
        const char* name;
        bool matches;
    };
    const Case cases[] = {
        {"options.cfg", "OPTIONS.CFG", true},
        {"*.cfg", "options.cfg", true},
        {"*.cfg", "options.cfg.bak", false},
        {"*", "tamsel.exe", true},
        {"", "tamsel.exe", false},
        {"tamsel.ex?", "tamsel.exe", true},
        {"tamsel.ex?", "tamsel.ex", false},
        {"?", "ab", false},
        {"a*b*c", "aXbYbZc", true},
        {"a*b*c", "aXbYcZ", false},
        {"*a*a*a*a*a*b", "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", false},
        {"Bin\\*.cfg", "options.cfg", true},
        {"bin/*.CFG", "options.cfg", true},
        {"Resources\\*.cfg", "options.cfg", false},
        {"*\\readme.txt", "readme.txt", false},  // a root file has no folder
        {"Resources\\tq*", "tq00.mrf", true},
        {"Bin\\*", "tq00.mrf", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MatchesNoCheck(c.pattern, c.name), c.matches) << c.pattern << " against " << c.name;
}

TEST_F(Medium, KeygenSignAndCheckTheSignature) {
    Put("new/Bin/tamsel.exe", "version 1.02");
    std::vector<BuiltFile> built;
    std::string error;
    ASSERT_EQ(BuildMedium(Options(), {}, built, error), Outcome::Ok) << error;
    ASSERT_EQ(WriteKeyPair(root / "p.pub", root / "s.key", error), Outcome::Ok) << error;
    EXPECT_EQ(WriteKeyPair(root / "p.pub", root / "other.key", error), Outcome::Refused);  // never overwritten
    ASSERT_EQ(WriteKeyPair(root / "q.pub", root / "t.key", error), Outcome::Ok) << error;

    std::vector<std::string> lines, problems;
    EXPECT_EQ(CheckMediumSignature(root / "out", root / "p.pub", lines, problems, error), Outcome::Mismatch);
    EXPECT_EQ(problems, std::vector<std::string>{"not signed: no " + Shown(root / "out/data/hashes.txt.minisig")});

    const auto key = ReadSecretKey(root / "s.key", error);
    ASSERT_TRUE(key) << error;
    ASSERT_EQ(SignMedium(root / "out", *key, error), Outcome::Ok) << error;
    problems.clear();
    EXPECT_EQ(CheckMediumSignature(root / "out", root / "p.pub", lines, problems, error), Outcome::Ok);
    EXPECT_EQ(CheckMediumSignature(root / "out", root / "q.pub", lines, problems, error), Outcome::Mismatch);
    EXPECT_EQ(problems, std::vector<std::string>{"signed with another key"});

    problems.clear();
    Put("out/data/hashes.txt", Get(root / "out/data/hashes.txt") + "\r\n");
    EXPECT_EQ(CheckMediumSignature(root / "out", root / "p.pub", lines, problems, error), Outcome::Mismatch);
    EXPECT_EQ(problems, std::vector<std::string>{"the hash list changed after it was signed"});
}

}  // namespace
}  // namespace mendlet::pack
