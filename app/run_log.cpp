/*
 * Turns what the run has found out into log lines, reading the run's state without changing it.
 * PreparingFlow logs the installation before acting on the gate's answer, so a refusal is logged
 * too, and the patch set only once scanning and verifying have let the run go on.
 */
#include "app/run_log.h"

#include "format/version.h"

namespace mendlet {
namespace {

const char* GateName(GateResult gate) {
    switch (gate) {
        case GateResult::WrongVersion:
            return "WrongVersion";
        case GateResult::Eligible:
            return "Eligible";
        case GateResult::RegistryError:
            return "RegistryError";
        case GateResult::WrongLanguage:
            return "WrongLanguage";
        case GateResult::AlreadyApplied:
            return "AlreadyApplied";
    }
    // Reached only by a value with no case above; the number LogInstallation prints beside the
    // name still identifies it.
    return "?";
}

// Visible ASCII stands for itself, so 0x41 gives "A"; a space, control byte or anything from 0x7F
// up is spelled in decimal, so 0x20 gives "byte 32".
std::string KindText(uint8_t kind) {
    if (kind >= 0x21 && kind < 0x7F) return std::string(1, static_cast<char>(kind));
    return "byte " + std::to_string(kind);
}

}  // namespace

void LogProgramStart(RunContext& run) { run.Log(std::string("Mendlet ") + kProgramVersion); }

void LogInstallation(RunContext& run, GateResult gate) {
    const UpdateState& s = run.state;
    run.Log("installation: " + s.InstallDir);
    // As the gate read them (an empty language reads as English).
    run.Log("record: Language=" + s.InstalledLanguage + " Version=" + s.InstalledVersion +
            " Patch=" + s.InstalledPatch);
    run.Log("gate: " + std::string(GateName(gate)) + " (" + std::to_string(static_cast<int>(gate)) + ")");
}

void LogPatchSet(RunContext& run) {
    const UpdateState& s = run.state;
    run.Log("patch set: " + std::to_string(s.DiscOneList.size()) + " on disc 1, " +
            std::to_string(s.DiscTwoList.size()) + " on disc 2");
    // Pointers, so that pairing each list with its disc number copies no records.
    const std::pair<const PatchList*, int> lists[] = {{&s.DiscOneList, 1}, {&s.DiscTwoList, 2}};
    for (const auto& [list, disc] : lists)
        for (const PatchRecord& r : *list)
            run.Log("patch: kind " + KindText(r.Kind) + ", " + r.TargetName + ", " + std::to_string(r.TargetSize) +
                    " bytes, disc " + std::to_string(disc) + ", from " + r.PadPath);
}

}  // namespace mendlet
