#include "install/installation_record.h"

#include <algorithm>
#include <vector>

#include "run/error_report.h"

namespace mendlet {
namespace {

constexpr const char* kInstallPathValue = "InstallPath";

// Reads a value through the fixed buffer. A value too large for it is kRegMoreData, and
// never a truncated text: a cut game path would point somewhere else.
long QueryText(RegistryKey& key, const std::string& name, std::string& text) {
    uint8_t buffer[kRecordBufferSize] = {};
    uint32_t type = 0;
    uint32_t size = kRecordBufferSize;
    long status = key.QueryValue(name, type, buffer, size);
    if (status != kRegOk) return status;
    // The type plays no part; the text ends at the first zero byte or at the data's end.
    const uint8_t* begin = buffer;
    const uint8_t* end = begin + std::min(size, kRecordBufferSize);
    text.assign(begin, std::find(begin, end, uint8_t{0}));
    return kRegOk;
}

// The status of reading one value of the record, opening and closing the key around it.
long ReadValue(SystemServices& os, const std::string& name, std::string& text) {
    long status = kRegOk;
    auto key = os.OpenMachineKey(kRecordKey, RegAccess::Read, status);
    if (!key) return status == kRegOk ? kRegNotFound : status;
    return QueryText(*key, name, text);
}

long SetText(RegistryKey& key, const std::string& name, const std::string& text) {
    std::vector<uint8_t> data(text.begin(), text.end());
    data.push_back(0);
    return key.SetValue(name, kRegSz, data.data(), static_cast<uint32_t>(data.size()));
}

bool IsDirectory(SystemServices& os, const std::string& path) {
    uint32_t attributes = os.AttributesOf(path);
    return attributes != kInvalidAttributes && (attributes & kAttrDirectory) != 0;
}

bool IsLink(SystemServices& os, const std::string& path) {
    uint32_t attributes = os.AttributesOf(path);
    return attributes != kInvalidAttributes && (attributes & kAttrReparsePoint) != 0;
}

}  // namespace

FoldersToHold GameFolders(const std::string& installDir) {
    FoldersToHold folders;
    // After the drive's root ("C:\"), which cannot be renamed or replaced.
    for (size_t cut = installDir.find('\\', 3); cut != std::string::npos; cut = installDir.find('\\', cut + 1))
        folders.above.push_back(installDir.substr(0, cut));
    folders.game = {installDir, installDir + "\\Bin", installDir + "\\Resources"};
    return folders;
}

std::string LinkedGameFolder(SystemServices& os, const std::string& installDir) {
    const FoldersToHold folders = GameFolders(installDir);
    for (const auto* list : {&folders.above, &folders.game})
        for (const std::string& folder : *list)
            if (IsLink(os, folder)) return folder;
    return std::string();
}

std::string LinkedFolderMessage(const std::string& folder, const std::string& outcome) {
    return "Unsafe game folder: " + folder + "\nIt is a link (a junction or symbolic link) to another place." + outcome;
}

bool LocateInstallation(RunContext& run) {
    std::string path;
    if (const long status = ReadValue(run.os, kInstallPathValue, path); status != kRegOk) {
        run.Log("record: no InstallPath (registry status " + std::to_string(status) + ")");
        return false;
    }
    run.Log("record: InstallPath=" + path);
    if (!path.empty() && path.back() == '\\') path.pop_back();
    run.state.InstallDir = path;

    // An empty path would name the current folder, the update medium, on some systems.
    if (path.empty() || !IsDirectory(run.os, path)) return false;
    if (const std::string linked = LinkedGameFolder(run.os, path); !linked.empty()) {
        run.Fail(LinkedFolderMessage(linked));
        return false;
    }

    std::string resources = path + "\\Resources";
    if (!IsDirectory(run.os, resources)) run.os.MakeDirectory(resources);  // the game copes without it
    return true;
}

std::optional<std::string> ReadRecordValue(RunContext& run, const std::string& name, bool createIfMissing) {
    std::string text;
    long status = ReadValue(run.os, name, text);
    if (status == kRegOk) return text;
    // Only an absent value is created. One that exists but cannot be read (too large for the
    // buffer, or refused) holds data the game may rely on, so it is left as it is.
    if (!createIfMissing || status != kRegNotFound) return std::nullopt;

    long openStatus = kRegOk;
    auto key = run.os.OpenMachineKey(kRecordKey, RegAccess::SetValue, openStatus);
    if (!key) return std::nullopt;
    // An empty text padded to the size of the buffer it is read into.
    const std::vector<uint8_t> empty(kRecordBufferSize, 0);
    if (key->SetValue(name, kRegSz, empty.data(), kRecordBufferSize) != kRegOk) return std::nullopt;
    return std::string();
}

bool WriteInstallationRecord(RunContext& run) {
    long status = kRegOk;
    auto key = run.os.OpenMachineKey(kRecordKey, RegAccess::SetValue, status);
    if (!key) return false;
    if (SetText(*key, "Patch", run.state.ToVersion) != kRegOk) return false;
    // A base installation records its version and language along with its first update.
    if (run.state.InstalledVersion == "1.0") {
        if (SetText(*key, "Version", "1.0") != kRegOk) return false;
        if (SetText(*key, "Language", "English") != kRegOk) return false;
    }
    // The record is the last step of an update: on the disk before the run reports success.
    return key->Flush() == kRegOk;
}

}  // namespace mendlet
