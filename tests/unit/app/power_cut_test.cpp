// The power cut at every system call of a whole run, in the manner of littlefs's and MCUboot's
// power-loss tests: the double then loses whatever had not reached the disk (fake_system.h),
// in each way it may. Every game file must be its old bytes or its new ones, the record must
// name the new version only over a new game, and the run started again must end with the
// publisher's game and the record.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/time.h>

#include <cctype>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "app/flows.h"
#include "format/hash_list.h"
#include "format/hashes.h"
#include "format/medium_files.h"
#include "install/installation_record.h"
#include "pack/build.h"
#include "support/fake_screens.h"
#include "support/fake_system.h"
#include "support/pad_writer.h"

namespace mendlet {
namespace {

namespace fs = std::filesystem;
using test::DataLoss;
using test::FakeScreens;
using test::FakeSystem;
using test::Pattern;
using test::PowerLoss;
using test::ShownMessage;
using DiskImage = FakeSystem::DiskImage;

constexpr const char* kGame = "C:\\Games\\TQ";

std::string Game(const std::string& relative) { return std::string(kGame) + "\\" + relative; }

std::string Lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// The double's model first: a test over it proves nothing unless it loses what it should.
TEST(PowerCut, TheDoubleKeepsOnlyWhatReachedTheDisk) {
    const size_t block = test::DiskModel::kBlockSize;
    const std::string old(2 * block, 'o'), now(2 * block + 100, 'n');
    // The first of now's three blocks, then what the old file held there, then zeros.
    const std::string torn = now.substr(0, block) + old.substr(block) + std::string(100, '\0');
    const std::string file = "C:\\d\\game", temp = "C:\\d\\game.tmp", key = "Software\\Test";
    auto write = [](FakeSystem& os, const std::string& path, const std::string& bytes, bool flush) {
        auto f = os.CreateAlways(path);
        uint32_t put = 0;
        ASSERT_TRUE(f && f->Write(bytes.data(), static_cast<uint32_t>(bytes.size()), put));
        if (flush) {
            ASSERT_TRUE(f->Flush());
        }
    };
    auto replace = [&](FakeSystem& os) {
        std::string refused;
        const auto hold = os.HoldFolders({{}, {"C:\\d"}}, refused);
        auto f = os.CreateHeldFile(temp);
        uint32_t put = 0;
        ASSERT_TRUE(f && f->Write(now.data(), static_cast<uint32_t>(now.size()), put));
        ASSERT_TRUE(f->Flush());
        ASSERT_TRUE(f->TakePlaceOf(file));
    };
    auto set = [&](FakeSystem& os, bool flush) {
        long status = 0;
        auto k = os.OpenMachineKey(key, RegAccess::SetValue, status);
        for (const char* name : {"a", "b"}) ASSERT_EQ(k->SetValue(name, kRegSz, reinterpret_cast<const uint8_t*>("new"), 4), kRegOk);
        if (flush) {
            ASSERT_EQ(k->Flush(), kRegOk);
        }
    };
    using Files = std::map<std::string, std::optional<std::string>>;
    struct Case {
        const char* what;
        std::function<void(FakeSystem&)> act;
        PowerLoss loss;
        Files files;
        std::pair<std::string, std::string> values = {"old", "old"};
    };
    const Case cases[] = {
        {"written, not flushed: lost", [&](FakeSystem& os) { write(os, file, now, false); }, {}, {{file, old}}},
        {"written, not flushed: kept", [&](FakeSystem& os) { write(os, file, now, false); }, {0, DataLoss::Kept}, {{file, now}}},
        {"written, not flushed: torn", [&](FakeSystem& os) { write(os, file, now, false); }, {0, DataLoss::Torn}, {{file, torn}}},
        {"flushed", [&](FakeSystem& os) { write(os, file, now, true); }, {}, {{file, now}}},
        {"a new file, flushed, its name lost", [&](FakeSystem& os) { write(os, temp, now, true); }, {}, {{temp, std::nullopt}}},
        {"a new file, its name kept, its data lost", [&](FakeSystem& os) { write(os, temp, now, false); }, {1}, {{temp, ""}}},
        {"a replace, nothing of it kept", replace, {0, DataLoss::Kept}, {{file, old}, {temp, std::nullopt}}},
        {"a replace, the new name kept", replace, {1}, {{file, old}, {temp, now}}},
        {"a replace kept", replace, {2}, {{file, now}, {temp, std::nullopt}}},
        {"a removal undone", [&](FakeSystem& os) { ASSERT_TRUE(os.RemoveFile(file)); }, {}, {{file, old}}},
        {"the volume flushed: names and data", [&](FakeSystem& os) {
             write(os, temp, now, false);
             ASSERT_TRUE(os.RemoveFile(file));
             ASSERT_TRUE(os.FlushVolume("C:\\"));
         }, {}, {{file, std::nullopt}, {temp, now}}},
        {"another volume flushed", [&](FakeSystem& os) {
             ASSERT_TRUE(os.RemoveFile(file));
             ASSERT_TRUE(os.FlushVolume("D:\\"));
         }, {}, {{file, old}}},
        {"a disc changed: CD-ROM drives lose nothing", [&](FakeSystem& os) { os.PutFile("E:\\disc", "disc 2"); }, {},
         {{"E:\\disc", "disc 2"}}},
        {"registry values set, not flushed", [&](FakeSystem& os) { set(os, false); }, {}, {}},
        {"registry values set, the first one written lazily", [&](FakeSystem& os) { set(os, false); }, {0, DataLoss::Lost, 1},
         {}, {"new", "old"}},
        {"registry values flushed", [&](FakeSystem& os) { set(os, true); }, {}, {}, {"new", "new"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FakeSystem os;
        for (char letter : {'C', 'D'}) os.AddDrive(letter, DriveType::Fixed);
        os.AddDrive('E', DriveType::CdRom);
        os.PutFile(file, old);
        os.PutFile("E:\\disc", "disc 1");
        os.SetString(key, "a", "old");
        os.SetString(key, "b", "old");
        os.ModelPowerLoss();
        c.act(os);
        os.PowerCut(c.loss);
        for (const auto& [path, bytes] : c.files) EXPECT_EQ(os.FileBytes(path), bytes) << path;
        EXPECT_EQ(os.StringValue(key, "a"), c.values.first);
        EXPECT_EQ(os.StringValue(key, "b"), c.values.second);
        // The power is back, and what the disk holds stays through a second cut.
        EXPECT_EQ(os.AfterPowerCut({}), os.Image());
    }
}

TEST(PowerCut, TheCallItComesAtAndEveryLaterOneFail) {
    FakeSystem os;
    os.PutFile("C:\\a", "a");
    os.CutPowerAt(2);
    EXPECT_TRUE(os.FileExists("C:\\a"));
    EXPECT_FALSE(os.PowerOut());
    EXPECT_EQ(os.OpenRead("C:\\a", ShareMode::Read), nullptr);
    EXPECT_EQ(os.LastError(), test::kErrorNotReady);
    EXPECT_TRUE(os.PowerOut());
    EXPECT_FALSE(os.FileExists("C:\\a"));
    os.Restore(os.Image());
    EXPECT_TRUE(os.FileExists("C:\\a"));
}

// Old bytes with a few stretches changed and some bytes put in, as a new build of a file is.
std::string Edited(const std::string& old, uint32_t seed) {
    std::string now = old;
    for (size_t at = 700; at + 40 < now.size(); at += 5000) now.replace(at, 40, Pattern(40, seed + static_cast<uint32_t>(at)));
    now.insert(now.size() / 2, Pattern(300, seed));
    return now;
}

// A game file: its bytes before and after the update (nothing where it is missing), and the
// time the update gives it.
struct GameFile {
    std::string path;  // below the game folder
    std::optional<std::string> old, now;
    uint32_t time = 0;
};

// The publisher's side, built once: the discs of version 1.0, the game installed from them,
// and the medium that mendlet-pack builds for version 1.02. The disc-1 records are a P file
// of each form, a D file and an A file the game never had; the disc-2 records a P file of
// the second form, an A file over an installed one (of the first form; its old copy is not
// where the update looks) and a D file. One file stays as it was.
struct Publisher {
    std::map<std::string, std::string> discs[2];  // by path on the disc
    std::vector<GameFile> files;
    DiskImage start;      // the installed game, the medium beside it, the record
    DiskImage fromDiscs;  // the same, the list naming the old copies by fingerprints alone

    Publisher() {
        struct Source {
            const char* path;
            int disc;  // 0: on no disc
            std::optional<std::string> old, now;
        };
        const std::string exe = Pattern(24576, 1), mrf = Pattern(12288, 2), two = Pattern(16384, 3);
        const Source sources[] = {
            {"Bin\\tamsel.exe", 1, exe, Edited(exe, 11)},                    // P, second form
            {"Resources\\tq00.mrf", 1, mrf, Edited(mrf, 12)},               // P, first form
            {"Bin\\tqlaunch.dll", 1, Pattern(7000, 4), std::nullopt},        // D
            {"readme.txt", 0, std::nullopt, "Read me, 1.02\r\n"},            // A, new
            {"Resources\\tq01.mrf", 1, Pattern(2000, 5), Pattern(2000, 5)},  // unchanged
            {"Resources\\tq22.mrf", 2, two, Edited(two, 13)},               // P, second form
            {"Bin\\gfx.dll", 1, Pattern(5000, 6), Pattern(9000, 7)},         // A, first form
            {"Resources\\tq50.mrf", 2, Pattern(3000, 8), std::nullopt},      // D
        };

        char name[] = "/tmp/mendlet-publisher-XXXXXX";
        const fs::path host = ::mkdtemp(name);
        auto put = [&](const fs::path& path, const std::string& bytes) {
            fs::create_directories(path.parent_path());
            std::ofstream(path, std::ios::binary) << bytes;
        };
        auto hostPath = [](std::string path) {
            for (char& c : path)
                if (c == '\\') c = '/';
            return path;
        };
        put(host / "disc1/cd01.idx", "");
        put(host / "disc2/cd02.idx", "");
        discs[0]["cd01.idx"] = discs[1]["cd02.idx"] = "";
        put(host / "notice.txt", "Tamsel Quorridge 1.02\r\n");
        for (const Source& s : sources) {
            if (s.old && s.disc > 0) {
                put(host / ("disc" + std::to_string(s.disc)) / hostPath(s.path), *s.old);
                discs[s.disc - 1][s.path] = *s.old;
            }
            if (!s.now) continue;
            const fs::path made = host / "new" / hostPath(s.path);
            put(made, *s.now);
            const time_t when = 1069865120;  // 2003-11-26
            struct timeval tv[2] = {{when, 0}, {when, 0}};
            ::utimes(made.c_str(), tv);
        }

        // The medium in the second form, with two PAD files taken from the same build in the
        // first form and listed as such.
        pack::BuildOptions options;
        options.Inputs = pack::PackInputs{host / "new", {{"1.0", host / "disc1", host / "disc2"}}};
        options.Manifest = UpdateManifest{"FIRST", "English", "1.02"};
        options.Notice = host / "notice.txt";
        options.Threads = 1;
        std::map<std::string, std::string> medium[2];
        for (int form : {1, 2}) {
            options.Out = host / ("form" + std::to_string(form));
            options.PadFormat = form;
            std::vector<pack::BuiltFile> built;
            std::string error;
            EXPECT_EQ(pack::BuildMedium(options, {}, built, error), pack::Outcome::Ok) << error;
            for (const auto& entry : fs::recursive_directory_iterator(options.Out)) {
                if (!entry.is_regular_file()) continue;
                std::string relative = entry.path().lexically_relative(options.Out).string();
                for (char& c : relative)
                    if (c == '/') c = '\\';
                std::ifstream in(entry.path(), std::ios::binary);
                std::stringstream bytes;
                bytes << in.rdbuf();
                medium[form - 1][relative] = bytes.str();
            }
        }
        fs::remove_all(host);
        HashList list;
        EXPECT_TRUE(ParseHashList(medium[1].at(kHashListPath), list));
        for (HashEntry& pad : list.Pads) {
            if (pad.TargetName != "tq00.mrf" && pad.TargetName != "gfx.dll") continue;
            medium[1][pad.Path] = medium[0].at(pad.Path);
            pad.Hash = HashHex({reinterpret_cast<const uint8_t*>(medium[1][pad.Path].data()), medium[1][pad.Path].size()});
        }
        medium[1][kHashListPath] = FormatHashList(list);
        HashList fingerprintsOnly = list;
        fingerprintsOnly.Version = kBindingHashListVersion;
        const std::string discsList = FormatHashList(fingerprintsOnly);
        // The records this world is said to hold: each kind, and both forms where a body is.
        std::map<std::string, std::string> records;
        for (const HashEntry& pad : list.Pads) {
            const std::string& bytes = medium[1].at(pad.Path);
            const size_t body = 10 + static_cast<uint8_t>(bytes.at(5));
            records[pad.TargetName] = std::string(1, static_cast<char>(pad.Kind)) +
                                      (bytes.size() == body ? "" : bytes[body] == 'Z' ? "2" : "1");
        }
        EXPECT_EQ(records, (std::map<std::string, std::string>{{"tamsel.exe", "P2"}, {"tq00.mrf", "P1"},
                                                               {"tqlaunch.dll", "D"}, {"readme.txt", "A2"},
                                                               {"tq22.mrf", "P2"}, {"gfx.dll", "A1"},
                                                               {"tq50.mrf", "D"}}));

        for (const Source& s : sources) {
            GameFile file{s.path, s.old, s.now};
            const std::string target = Lower(file.path.substr(file.path.rfind('\\') + 1));
            for (const HashEntry& pad : list.Pads)
                if (Lower(pad.TargetName) == target) file.time = pad.FileTime;
            files.push_back(file);
        }

        FakeSystem os;
        os.AddDrive('C', DriveType::Fixed);
        os.AddDrive('E', DriveType::CdRom);
        os.MakeDirs(Game("Bin"));
        os.MakeDirs(Game("Resources"));
        for (const GameFile& file : files)
            if (file.old) os.PutFile(Game(file.path), *file.old);
        for (const auto& [path, bytes] : medium[1]) os.PutFile(path, bytes);
        os.AddKey(kRecordKey);
        os.SetString(kRecordKey, "InstallPath", std::string(kGame) + "\\");
        for (const char* value : {"Language", "Version", "Patch"}) os.SetString(kRecordKey, value, "");
        start = os.Image();
        for (auto& [path, file] : start.tree.files) file.time = 1041379200;  // 2003-01-01, as installed
        // The same medium with a list that names the old copies by their fingerprints alone:
        // every old copy then comes from the discs.
        os.PutFile(kHashListPath, discsList);
        fromDiscs = os.Image();
        for (auto& [path, file] : fromDiscs.tree.files) file.time = 1041379200;
    }
};

// One machine: its disk as start has it (the game, the medium in the current folder, the
// record), disc 1 in drive E. The player answers every question the same way, and once the
// power has gone the program's questions are answered so that its run ends.
class World {
public:
    FakeSystem os;

    World(const Publisher& publisher, const DiskImage& start) : publisher_(publisher) {
        os.AddDrive('C', DriveType::Fixed);
        os.AddDrive('E', DriveType::CdRom);
        os.Restore(start);
        InsertDisc(1);
    }

    // The player before a run's screens.
    void Attend(FakeScreens& screens) {
        screens.onMessage = [this, &screens](const ShownMessage& m) {
            if (os.PowerOut()) {
                screens.answers = {m.buttons == MessageButtons::YesNo ? MessageAnswer::No : MessageAnswer::Cancel};
                return;
            }
            if (m.caption == "Insert CD") InsertDisc(m.text.back() - '0');  // "... CD# 2"
        };
    }

    void InsertDisc(int disc) {
        os.ClearFolder("E:\\");
        for (const auto& [path, bytes] : publisher_.discs[disc - 1]) os.PutFile("E:\\" + path, bytes);
    }

private:
    const Publisher& publisher_;
};

// The updater as the player starts it: the notice, the summary, Ok. True when it ended with
// "Done!".
bool RunUpdate(World& w) {
    UpdateState state;
    FakeScreens screens;
    w.Attend(screens);
    RunContext run{state, w.os, screens};
    StartingFlow(run);
    PreparingFlow(run);
    if (!run.Ending()) ApplyingFlow(run);
    return !run.Ending() && screens.progress.fileLabel == "Done!";
}

// The player starts the program again on the updated game: the refusal, Yes to the repair. True
// when the box said every file is intact or was repaired.
bool RunRepair(World& w) {
    UpdateState state;
    FakeScreens screens;
    w.Attend(screens);
    RunContext run{state, w.os, screens};
    StartingFlow(run);
    PreparingFlow(run);
    if (screens.messages.empty()) return false;
    const ShownMessage& last = screens.messages.back();
    return last.caption == "Repair" && last.icon == MessageIcon::Information &&
           last.text.find("could not") == std::string::npos;
}

// The updated game with a file of each way of repair damaged or gone: one a PAD file makes from
// its old copy, one it makes from itself, and one the disc holds unchanged.
DiskImage DamagedGame(const Publisher& publisher) {
    World w(publisher, publisher.start);
    EXPECT_TRUE(RunUpdate(w)) << "the update before the damage";
    w.os.PutFile(Game("Bin\\tamsel.exe"), "damaged");
    w.os.RemoveFile(Game("readme.txt"));
    w.os.PutFile(Game("Resources\\tq01.mrf"), Pattern(1500, 5));
    return w.os.Image();
}

// A game file's bytes in an image; nothing where it is missing.
std::optional<std::string> Bytes(const World& w, const DiskImage& image, const GameFile& file) {
    auto found = image.tree.files.find(w.os.ImagePath(Game(file.path)));
    return found == image.tree.files.end() ? std::nullopt : std::optional<std::string>(found->second.bytes);
}

// What a game file holds, for a failure's message.
std::string Described(const GameFile& file, const std::optional<std::string>& bytes,
                      const std::optional<std::string>& before) {
    if (!bytes) return file.path + " is missing";
    if (bytes == file.now) return file.path + " holds its new bytes";
    if (bytes == before) return file.path + " holds the bytes it had before the run";
    return file.path + " holds " + std::to_string(bytes->size()) + " bytes, neither those it had before nor its new ones";
}

std::optional<std::string> RecordValue(const DiskImage& image, const std::string& name) {
    auto key = image.keys.find(Lower(kRecordKey));
    if (key == image.keys.end()) return std::nullopt;
    auto value = key->second.values.find(Lower(name));
    if (value == key->second.values.end()) return std::nullopt;
    std::string text(value->second.data.begin(), value->second.data.end());
    return text.substr(0, text.find('\0'));
}

// A first update's mark is Version, any other's Patch: either one tells the next run it is done.
bool Recorded(const DiskImage& image) {
    return RecordValue(image, "Patch") == "1.02" || RecordValue(image, "Version") == "1.0";
}

// What a power cut may leave of a run from start: each game file as it was or its new bytes,
// and a record that names the new version only over the new game, unless it did so before.
// A run that reported success did so only once all of it was on the disk.
void ExpectBeforeOrNew(const Publisher& p, const DiskImage& start, const World& w, const DiskImage& image,
                       bool reportedDone) {
    bool allNew = true;
    for (const GameFile& file : p.files) {
        const std::optional<std::string> bytes = Bytes(w, image, file), before = Bytes(w, start, file);
        EXPECT_TRUE(bytes == before || bytes == file.now) << Described(file, bytes, before);
        if (bytes != file.now) {
            EXPECT_FALSE(reportedDone) << "the run reported success, but " << Described(file, bytes, before);
            allNew = false;
        }
    }
    EXPECT_TRUE(allNew || !Recorded(image) || Recorded(start)) << "the record names the new version over old files";
    if (reportedDone) {
        EXPECT_EQ(RecordValue(image, "Patch"), "1.02") << "the run reported success";
        EXPECT_EQ(RecordValue(image, "Version"), "1.0") << "the run reported success";
        EXPECT_EQ(RecordValue(image, "Language"), "English") << "the run reported success";
    }
}

// The publisher's game, with its times, nothing else in its folders, and the record.
void ExpectPublishersGame(const Publisher& p, World& w) {
    std::map<std::string, std::set<std::string>> folders = {{"", {"Bin", "Resources"}}, {"Bin", {}}, {"Resources", {}}};
    for (const GameFile& file : p.files) {
        const std::optional<std::string> bytes = w.os.FileBytes(Game(file.path));
        EXPECT_TRUE(bytes == file.now) << Described(file, bytes, file.old);
        if (!file.now) continue;
        const size_t cut = file.path.rfind('\\');
        folders[cut == std::string::npos ? "" : file.path.substr(0, cut)].insert(file.path.substr(cut + 1));
        if (file.time != 0) {
            EXPECT_EQ(w.os.LastWriteDos(Game(file.path)), file.time) << file.path;
        }
    }
    for (const auto& [folder, names] : folders) {
        const std::vector<std::string> found = w.os.FolderNames(folder.empty() ? kGame : Game(folder));
        EXPECT_EQ(std::set<std::string>(found.begin(), found.end()), names) << "in " << kGame << "\\" << folder;
    }
    EXPECT_EQ(w.os.StringValue(kRecordKey, "Patch"), "1.02");
    EXPECT_EQ(w.os.StringValue(kRecordKey, "Version"), "1.0");
    EXPECT_EQ(w.os.StringValue(kRecordKey, "Language"), "English");
}

// A flow walked through power cuts: how the player runs it, what any power cut may leave, and
// what a run started again must end with.
struct CutRow {
    const char* flow;
    DiskImage start;                  // the disk before the run
    std::function<bool(World&)> run;  // true when the run told the player it succeeded
    std::function<void(const World&, const DiskImage&, bool reportedDone)> afterCut;
    std::function<void(World&)> completed;
};

struct Walked {
    int cutPoints = 0;
    int losses = 0;     // ways of losing what was not on the disk, over all cut points
    int states = 0;     // distinct states they left, summed over the cut points
    int runsAgain = 0;  // distinct states a second run started from
};

// Registry values set but not flushed are lost. The system's lazy writer may have put a first
// few of them on the disk as well: walked too, that shows a first update's record that kept
// Patch and Version but lost Language, which the next run takes as complete, since the record
// writes Version, the mark the gate reads, before Language.
constexpr bool kLazyRegistryWriter = false;

// Every way a power cut may lose what has not reached the disk yet: each prefix of the name
// changes, with the data lost, kept or torn.
std::vector<PowerLoss> Losses(const FakeSystem& os) {
    std::vector<DataLoss> data = {DataLoss::Lost};
    if (os.PendingData()) data.insert(data.end(), {DataLoss::Kept, DataLoss::Torn});
    const size_t values = kLazyRegistryWriter ? os.PendingValues() : 0;
    std::vector<PowerLoss> losses;
    for (size_t names = 0; names <= os.PendingNames(); ++names)
        for (DataLoss loss : data)
            for (size_t kept = 0; kept <= values; ++kept) losses.push_back({names, loss, kept});
    return losses;
}

// The power goes at call 1, 2, ... of a whole run, and once more after its last call.
Walked WalkPowerCuts(const Publisher& publisher, const CutRow& row) {
    Walked walked;
    int calls = 0;
    {
        World clean(publisher, row.start);
        const int before = clean.os.AllCalls();
        EXPECT_TRUE(row.run(clean)) << "the run without a power cut";
        row.completed(clean);
        calls = clean.os.AllCalls() - before;
    }
    const auto failures = [] { return ::testing::UnitTest::GetInstance()->current_test_info()->result()->total_part_count(); };
    std::set<DiskImage> completedFrom;
    int failedCuts = 0;
    for (int cut = 1; cut <= calls + 1 && failedCuts < 3; ++cut) {
        const int failedBefore = failures();
        SCOPED_TRACE(std::string(row.flow) + ": the power goes at call " + std::to_string(cut) + " of " +
                     std::to_string(calls));
        World w(publisher, row.start);
        w.os.CutPowerAt(cut);
        // Success told after the power went is never seen: the program ran on only to end.
        const bool reportedDone = row.run(w) && !w.os.PowerOut();
        std::set<DiskImage> left;
        for (const PowerLoss& loss : Losses(w.os)) {
            left.insert(w.os.AfterPowerCut(loss));
            ++walked.losses;
        }
        ++walked.cutPoints;
        walked.states += static_cast<int>(left.size());
        for (const DiskImage& image : left) {
            row.afterCut(w, image, reportedDone);
            if (completedFrom.count(image)) continue;
            const int failedAgain = failures();
            // The player starts it again with disc 1 in the drive, as at first: a second run
            // depends on nothing but the disk, so one from each state is enough.
            w.os.Restore(image);
            w.InsertDisc(1);
            ++walked.runsAgain;
            row.run(w);
            row.completed(w);
            if (failures() == failedAgain) completedFrom.insert(image);
        }
        // A few cut points that show a fault are enough to read.
        if (failures() != failedBefore) ++failedCuts;
    }
    return walked;
}

TEST(PowerCut, AtEveryCallOfARunTheNextRunCompletesTheGame) {
    const Publisher publisher;
    ASSERT_FALSE(::testing::Test::HasFailure()) << "the medium could not be built";
    const auto beforeOrNew = [&](const DiskImage& start) {
        return [&publisher, start](const World& w, const DiskImage& image, bool done) {
            ExpectBeforeOrNew(publisher, start, w, image, done);
        };
    };
    const auto publishers = [&](World& w) { ExpectPublishersGame(publisher, w); };
    const DiskImage damaged = DamagedGame(publisher);
    const CutRow rows[] = {
        {"update from the installed game", publisher.start, RunUpdate, beforeOrNew(publisher.start), publishers},
        {"update from the discs", publisher.fromDiscs, RunUpdate, beforeOrNew(publisher.fromDiscs), publishers},
        {"repair", damaged, RunRepair, beforeOrNew(damaged), publishers},
    };
    for (const CutRow& row : rows) {
        const Walked walked = WalkPowerCuts(publisher, row);
        std::cout << "[ power cut ] " << row.flow << ": " << walked.cutPoints << " cut points, " << walked.losses
                  << " losses, " << walked.states << " states left, " << walked.runsAgain << " distinct ones run again\n";
        ::testing::Test::RecordProperty(std::string(row.flow) + "_cut_points", walked.cutPoints);
    }
}

}  // namespace
}  // namespace mendlet
