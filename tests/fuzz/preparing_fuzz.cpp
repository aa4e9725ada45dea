// The preparing flow over the test double, from a fuzzed manifest, record and PAD files. The
// world: a game folder C:\Games\TQ with a few game files, disc 1 in the CD-ROM drive E:.
// Input, in parts separated by "@@@@" (kPartMark):
//   1. data.bin, the manifest;
//   2. the record values, one a line ('\n'): InstallPath, Language, Version, Patch, then the
//      free bytes of drive C: in decimal (default 1 TB); values after the last line are absent;
//   3. and on: PAD files (at most 16), put into the PAD folder of the record's Version
//      (data\CD_1.0\ when it names none) as p0.pad, p1.pad, ...
// The run must either end with a message shown or compose a summary, and change no game file.
// A summary is then applied (the disc swapped for disc 2 when asked): the run ends either done
// or with a message, and leaves no temporary file in the game folders.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "app/flows.h"
#include "format/manifest.h"
#include "format/pad_format.h"
#include "install/installation_record.h"
#include "pad_model.h"
#include "support/fake_screens.h"
#include "support/fake_system.h"

namespace {

using namespace mendlet;

constexpr size_t kMostPads = 16;
constexpr size_t kMostMessages = 100;
const std::pair<const char*, const char*> kGameFiles[] = {
    {"C:\\Games\\TQ\\Bin\\tamsel.exe", "old game file"},
    {"C:\\Games\\TQ\\Resources\\tq00.mrf", "old disc one"},
    {"C:\\Games\\TQ\\Resources\\tq22.mrf", "old disc two"},
    {"C:\\Games\\TQ\\readme.txt", "read me"},
};

void Check(bool ok, const std::string& what) {
    if (ok) return;
    std::fprintf(stderr, "preparing: %s\n", what.c_str());
    std::abort();
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    size_t from = 0;
    for (size_t at; (at = text.find('\n', from)) != std::string::npos; from = at + 1)
        lines.push_back(text.substr(from, at - from));
    lines.push_back(text.substr(from));
    return lines;
}

// One double for the whole run (its temporary folder is made once), emptied before each input.
test::FakeSystem& Reset() {
    static test::FakeSystem os;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(os.root, ec))
        std::filesystem::remove_all(entry.path(), ec);
    std::filesystem::create_directories(os.root / "cwd", ec);
    os.keys.clear();
    os.drives.clear();

    os.AddDrive('C', DriveType::Fixed);
    os.AddDrive('E', DriveType::CdRom);
    for (const auto& [path, bytes] : kGameFiles) os.PutFile(path, bytes);
    os.PutFile("E:\\cd01.idx", "");
    os.PutFile("E:\\Resources\\tq00.mrf", "old disc one");
    os.PutFile("E:\\Bin\\tamsel.exe", "0123456789ABCDEFGHIJ");
    return os;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::vector<std::string> parts = fuzz::SplitParts(data, size);
    if (parts.size() < 2 || parts.size() > 2 + kMostPads) return -1;  // not an input of this form

    test::FakeSystem& os = Reset();
    os.PutFile(kManifestFile, parts[0]);
    const std::vector<std::string> values = Lines(parts[1]);
    os.AddKey(kRecordKey);
    const char* names[] = {"InstallPath", "Language", "Version", "Patch"};
    for (size_t i = 0; i < 4 && i < values.size(); ++i) os.SetString(kRecordKey, names[i], values[i]);
    if (values.size() > 4) os.drives[0].freeBytes = std::strtoll(values[4].c_str(), nullptr, 10);
    std::string padFolder = values.size() > 2 ? PadFolderFor(values[2]) : "";
    if (padFolder.empty()) padFolder = PadFolderFor("1.0");
    os.MakeDirs(padFolder);
    for (size_t i = 2; i < parts.size(); ++i) os.PutFile(padFolder + "p" + std::to_string(i - 2) + ".pad", parts[i]);

    test::FakeScreens screens;
    UpdateState state;
    RunContext run{state, os, screens};
    StartingFlow(run);
    PreparingFlow(run);

    Check(screens.messages.size() <= kMostMessages, "endless message boxes");
    if (run.Ending())
        Check(!screens.messages.empty(), "the run ended without a word");
    else
        Check(!screens.summary.status.text.empty(), "neither a message that ends the run nor a summary");
    for (const auto& [path, bytes] : kGameFiles)
        Check(os.FileBytes(path) == std::string(bytes), std::string("preparing changed ") + path);
    if (run.Ending()) return 0;

    screens.onMessage = [&os](const test::ShownMessage& m) {
        if (m.caption != "Insert CD") return;
        os.ClearFolder("E:\\");
        os.PutFile("E:\\cd02.idx", "");
        os.PutFile("E:\\Resources\\tq22.mrf", "old disc two");
    };
    const size_t shown = screens.messages.size();
    ApplyingFlow(run);
    Check(screens.messages.size() <= kMostMessages, "endless message boxes while applying");
    if (run.Ending())
        Check(screens.messages.size() > shown, "applying ended without a word");
    else
        Check(screens.progress.okVisible, "applying neither ended nor finished");
    for (const char* folder : {"C:\\Games\\TQ", "C:\\Games\\TQ\\Bin", "C:\\Games\\TQ\\Resources"})
        for (const std::string& name : os.FolderNames(folder))
            Check(name.find(".mendlet-") == std::string::npos, "a temporary file was left: " + name);
    return 0;
}
