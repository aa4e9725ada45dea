/*
 * Decides from the manifest and the game's registry record whether the update fits this
 * installation. CheckEligibility fills the run's state as it goes, first from the manifest, then
 * value by value from the record, and returns at the first obstacle, leaving later fields as they
 * were. RefusalText builds its message from that same state, so it must come after the check.
 */
#include "install/version_gate.h"

#include <utility>

#include "format/manifest.h"
#include "install/installation_record.h"
#include "run/error_report.h"

namespace mendlet {
namespace {

// The medium's manifest, line by line as read, for support.
void LogManifest(RunContext& run, const std::string& text) {
    int number = 0;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find_first_of("\r\n", start);
        if (end == std::string::npos) end = text.size();
        run.Log("manifest line " + std::to_string(++number) + ": " + text.substr(start, end - start));
        // A CR LF pair is one break, so "a\r\n\r\nb" logs three lines: a, an empty one and b. A
        // break at the very end adds no line.
        start = end < text.size() && text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n' ? end + 2 : end + 1;
    }
}

}  // namespace

std::optional<GateResult> CheckEligibility(RunContext& run) {
    UpdateState& state = run.state;
    // As read, and checked against the hash list, before the notice was shown.
    const std::optional<std::string>& manifest = state.ManifestText;
    if (!manifest) {
        ShowErrorReport(run.screens, CannotOpenFileMessage(kManifestFile));
        return std::nullopt;
    }
    LogManifest(run, *manifest);
    UpdateManifest fields = ParseManifest(*manifest);
    // Written to Patch, a version text too long for the record's buffer would make every
    // later run refuse the installation.
    if (fields.ToVersion.size() >= kRecordBufferSize) {
        // Reached from 1024 bytes on: a text of 1023 and its final zero just fill the buffer.
        ShowErrorReport(run.screens,
                        "Cannot use file " + std::string(kManifestFile) + ": its version text is too long");
        return std::nullopt;
    }
    state.FromVersion = std::move(fields.FromVersion);
    state.UpdateLanguage = std::move(fields.UpdateLanguage);
    state.ToVersion = std::move(fields.ToVersion);

    // Only the keyword updates may complete a record that the installer left incomplete.
    const bool create = state.FromVersion == "FIRST" || state.FromVersion == "ALL";

    // With create, an absent value is written empty and read as empty; without it, absence ends in
    // RegistryError. Language is judged before the other two are touched, so a wrong language
    // never creates them.
    auto language = ReadRecordValue(run, "Language", create);
    if (!language) return GateResult::RegistryError;
    state.InstalledLanguage = language->empty() ? "English" : *language;
    if (state.UpdateLanguage != state.InstalledLanguage) return GateResult::WrongLanguage;

    auto version = ReadRecordValue(run, "Version", create);
    if (!version) return GateResult::RegistryError;
    state.InstalledVersion = *version;

    auto patch = ReadRecordValue(run, "Patch", create);
    if (!patch) return GateResult::RegistryError;
    state.InstalledPatch = *patch;

    if (state.FromVersion == "FIRST") {
        // An empty Version means a base installation. The "1.0" set here also makes
        // WriteInstallationRecord store Version, so a second run of a FIRST update reads "1.0" and
        // gets AlreadyApplied.
        if (state.InstalledVersion.empty()) {
            state.InstalledVersion = "1.0";
            return GateResult::Eligible;
        }
        if (state.InstalledVersion == "1.0") return GateResult::AlreadyApplied;
        if (state.InstalledVersion == "1.01") {
            // Shown to the player as: works with v1.0, yours is v1.01.
            state.FromVersion = "1.0";
            // RefusalText prints the patch level, not the version; only the state changes, not the
            // record.
            state.InstalledPatch = "1.01";
            return GateResult::WrongVersion;
        }
        return GateResult::Eligible;
    }
    if (state.FromVersion == "ALL" || state.FromVersion == "OPT") {
        // For OPT the value exists but is empty: create was false, so an absent one has already
        // returned RegistryError.
        if (state.InstalledVersion.empty()) state.InstalledVersion = "1.0";
        return GateResult::Eligible;
    }
    // An exact text comparison with Patch, not Version: "1.2" does not match "1.02".
    if (state.FromVersion == state.InstalledPatch) return GateResult::Eligible;
    // A patch level of "1" counts as 1.01.
    if (state.FromVersion == "1.01" && state.InstalledPatch == "1") return GateResult::Eligible;
    return GateResult::WrongVersion;
}

std::string RefusalText(const UpdateState& state, GateResult result) {
    switch (result) {
        case GateResult::WrongVersion:
            return "This update does not work with your version of Tamsel Quorridge!\n"
                   "\nUpdate works with: v" + state.FromVersion +
                   "\nYour version:         v" + state.InstalledPatch;
        case GateResult::WrongLanguage:
            return "This update does not work with your language of Tamsel Quorridge!\n"
                   "\nUpdate works with: " + state.UpdateLanguage +
                   "\nYour language:      " + state.InstalledLanguage;
        case GateResult::AlreadyApplied:
            return "This update has already been applied!\n";
        case GateResult::RegistryError:
            return kRegistryErrorMessage;
        case GateResult::Eligible:
            break;
    }
    return std::string();
}

}  // namespace mendlet
