// ApplyPatchRecord over the test double, with real files: a game folder on C: holding
// Bin\tamsel.exe ("old game file") and disc 1 in the CD-ROM drive E: whose Bin\tamsel.exe, the
// old copy, holds "0123456789ABCDEFGHIJ" (the world of tests/fixtures/damaged_pads).
// Input: the PAD file, applied as the scan would record it (its header's kind and time) for
// tamsel.exe. On success the game file is exactly the model's bytes, TargetSize of them; on
// failure it is as it was, with the model's one message. No temporary file is ever left.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/in_use.h"
#include "engine/patcher.h"
#include "media/disc_drives.h"
#include "pad_model.h"
#include "platform/dos_time.h"
#include "support/fake_screens.h"
#include "support/fake_system.h"

namespace {

using namespace mendlet;
using namespace mendlet::fuzz;

const std::string kGameBin = "C:\\Games\\TQ\\Bin";
const std::string kTarget = kGameBin + "\\tamsel.exe";
const std::string kSourcePath = "E:\\Bin\\tamsel.exe";
const std::string kPadPath = "data\\CD_1.0\\tamsel.pad";
const std::string kSource = "0123456789ABCDEFGHIJ";
const std::string kOld = "old game file";
const std::string kNoChanges = "\nProgram will be terminated without any changes done!";

void Check(bool ok, const std::string& what) {
    if (ok) return;
    std::fprintf(stderr, "patcher: %s\n", what.c_str());
    std::abort();
}

// One world for the whole run: its temporary folder is made once, the game file and the PAD
// file are put back before every input.
test::FakeSystem& World() {
    static test::FakeSystem os;
    static bool ready = false;
    if (!ready) {
        os.AddDrive('C', DriveType::Fixed);
        os.AddDrive('E', DriveType::CdRom);
        os.PutFile("E:\\cd01.idx", "");
        os.PutFile(kSourcePath, kSource);
        os.MakeDirs("C:\\Games\\TQ\\Resources");
        ready = true;
    }
    return os;
}

std::string ExpectedMessage(ModelOutcome outcome) {
    switch (outcome) {
        case ModelOutcome::BadCommand:
            return "No command found in PAD file.\nProgram will be terminated, files may have been damaged!";
        case ModelOutcome::SourceShort: return "Error reading file: " + kSourcePath + kNoChanges;
        case ModelOutcome::PadDamaged: return "Error reading file: " + kPadPath + kNoChanges;
        case ModelOutcome::Done: break;
    }
    return "";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    test::FakeSystem& os = World();
    os.PutFile(kTarget, kOld);
    os.PutFile(kPadPath, std::string(reinterpret_cast<const char*>(data), size));

    test::FakeScreens screens;
    UpdateState state;
    RunContext run{state, os, screens};
    run.SetPhase(Phase::Applying);
    state.InstallDir = "C:\\Games\\TQ";
    Check(FindDiscDrives(run), "no drive table");
    Check(HoldGameFolders(run), "game folders not held");

    const ModelPad model = ParsePad(data, size);
    if (model.secondForm) return -1;  // the second form's target checks those
    PatchRecord record{kPadPath, "tamsel.exe", model.targetSize, model.headerWhole ? model.kind : uint8_t{'P'},
                       model.fileTime};
    const int result = ApplyPatchRecord(run, record, 1);

    const auto after = os.FileBytes(kTarget);
    const auto left = os.FolderNames(kGameBin);
    std::vector<std::string> texts;
    for (const auto& m : screens.messages) texts.push_back(m.text);

    if (record.Kind == 'D') {
        Check(result == 1 && texts.empty(), "a delete failed");
        Check(left.empty(), "a delete left files behind");
        return 0;
    }
    if (record.Kind != 'A' && record.Kind != 'P') {
        Check(result == 1 && texts.empty() && after == kOld, "another kind touched the game file");
        Check(left == std::vector<std::string>{"tamsel.exe"}, "another kind left files behind");
        return 0;
    }
    const Bytes source(kSource.begin(), kSource.end());
    const ModelResult expected = ApplyModel(model, data, record.Kind == 'P' ? &source : nullptr);
    Check(left == std::vector<std::string>{"tamsel.exe"}, "a temporary file was left in the game folder");
    if (expected.outcome == ModelOutcome::Done) {
        Check(result == 1, "failed where the model succeeds: " + (texts.empty() ? "" : texts[0]));
        Check(texts.empty(), "a message on success");
        Check(after && after->size() == model.targetSize, "the game file is not TargetSize bytes");
        Check(std::string(expected.produced.begin(), expected.produced.end()) == *after,
              "the game file's bytes differ from the model's");
        if (DosToUnix(model.fileTime))
            Check(os.LastWriteDos(kTarget) == model.fileTime, "the new file's time is not FileTime");
    } else {
        Check(result == 0, "succeeded where the model fails");
        Check(after == kOld, "a failure changed the game file");
        Check(texts == std::vector<std::string>{ExpectedMessage(expected.outcome)},
              "not the one expected message: " + (texts.empty() ? std::string("none") : texts[0]));
    }
    return 0;
}
