// mendlet-pack: builds the update medium that mendlet.exe applies, checks a finished one, and
// shows what a PAD file holds.

#include <CLI/CLI.hpp>

#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "pack/medium.h"
#include "pack/report.h"
#include "pack/sign.h"

using namespace mendlet::pack;

namespace {

int Fail(Outcome outcome, const std::string& reason) {
    std::fprintf(stderr, "mendlet-pack: %s\n", reason.c_str());
    return static_cast<int>(outcome);
}

// --base VERSION DISC1 DISC2, repeatable.
void AddBases(CLI::App& command, std::vector<std::vector<std::string>>& bases) {
    command.add_option("--base", bases, "a base version the update accepts (1.0 or 1.01) and its two disc folders")
        ->expected(3)
        ->type_name("VERSION DISC1 DISC2")
        ->required();
}

PackInputs Inputs(const std::string& newGame, const std::vector<std::vector<std::string>>& bases) {
    PackInputs inputs{newGame, {}};
    for (const auto& base : bases) inputs.Bases.push_back({base.at(0), base.at(1), base.at(2)});
    return inputs;
}

int Run(bool build, bool show, const std::string& out, const std::string& newGame, const std::string& notice,
        const std::string& exe, const std::string& padFile, const std::string& medium,
        const std::vector<std::vector<std::string>>& buildBases, const std::vector<std::vector<std::string>>& checkBases,
        const mendlet::UpdateManifest& manifest);

}  // namespace

int main(int argc, char** argv) {
    CLI::App app{"Builds, checks and shows update media for Tamsel Quorridge's updater, mendlet.exe.\n"
                 "Exit codes: 0 done, 1 the medium or PAD file is not right, 2 wrong command line, "
                 "3 an input refused, 4 reading, writing or verifying failed.",
                 "mendlet-pack"};
    app.require_subcommand(1);

    std::string out, newGame, notice, exe, padFile, medium;
    std::vector<std::vector<std::string>> buildBases, checkBases;
    mendlet::UpdateManifest manifest;

    CLI::App* build = app.add_subcommand("build", "build an update medium in OUT (which must not exist, or be empty)");
    build->add_option("OUT", out, "the medium's folder")->required();
    build->add_option("--new", newGame, "the new version's game folder (Bin\\, Resources\\ and root files)")->required();
    build->add_option("--from", manifest.FromVersion, "which installations the update accepts: FIRST, ALL, OPT or a version")
        ->required();
    build->add_option("--language", manifest.UpdateLanguage, "the language the update is made for")->required();
    build->add_option("--to", manifest.ToVersion, "the version the update produces")->required();
    build->add_option("--notice", notice, "the notice text, shown before the update")->required();
    AddBases(*build, buildBases);
    build->add_option("--exe", exe, "mendlet.exe, copied beside data.bin");
    std::string buildKey, signKey, checkKey, publicFile = "mendlet.pub", secretFile = "mendlet.key";
    build->add_option("--sign", buildKey, "sign the hash list with this secret key (minisign's format, no password)");

    CLI::App* keygen = app.add_subcommand("keygen", "write a new key pair in minisign's format (the secret one without a password)");
    keygen->add_option("--public", publicFile, "the public key's file")->capture_default_str();
    keygen->add_option("--secret", secretFile, "the secret key's file")->capture_default_str();

    CLI::App* sign = app.add_subcommand("sign", "sign a finished medium's hash list");
    sign->add_option("MEDIUM", medium, "the medium's folder")->required();
    sign->add_option("--key", signKey, "the secret key (minisign's format, no password)")->required();

    CLI::App* show = app.add_subcommand("show", "show a PAD file's header and a summary of its commands");
    show->add_option("FILE", padFile, "the PAD file")->required();

    CLI::App* check = app.add_subcommand("check", "check a finished medium against the discs and the new version");
    check->add_option("MEDIUM", medium, "the medium's folder")->required();
    check->add_option("--new", newGame, "the new version's game folder")->required();
    AddBases(*check, checkBases);
    check->add_option("--key", checkKey, "also verify the hash list's signature with this public key");

    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        app.exit(e);
        return static_cast<int>(Outcome::Usage);
    }

    try {
        std::string error;
        if (*keygen) {
            const Outcome outcome = WriteKeyPair(publicFile, secretFile, error);
            if (outcome != Outcome::Ok) return Fail(outcome, error);
            std::printf("public key written to %s, secret key to %s\n", publicFile.c_str(), secretFile.c_str());
            return 0;
        }
        // The key is read before anything is built: a wrong one refuses the build.
        const std::string& keyFile = *sign ? signKey : buildKey;
        std::optional<mendlet::SecretKey> key;
        if (!keyFile.empty() && !(key = ReadSecretKey(keyFile, error))) return Fail(Outcome::Refused, error);
        const std::string& signedMedium = *sign ? medium : out;
        if (!*sign) {
            const int result = Run(static_cast<bool>(*build), static_cast<bool>(*show), out, newGame, notice, exe, padFile,
                                   medium, buildBases, checkBases, manifest);
            if (result != 0 || (!key && checkKey.empty())) return result;
        }
        if (key) {
            const Outcome outcome = SignMedium(signedMedium, *key, error);
            if (outcome != Outcome::Ok) return Fail(outcome, error);
            std::printf("hash list signed: %s\n", (std::filesystem::path(signedMedium) / "data" / "hashes.txt.minisig").string().c_str());
            return 0;
        }
        std::vector<std::string> lines, problems;
        const Outcome outcome = CheckMediumSignature(medium, checkKey, lines, problems, error);
        if (outcome != Outcome::Ok && outcome != Outcome::Mismatch) return Fail(outcome, error);
        for (const std::string& line : lines) std::printf("%s\n", line.c_str());
        for (const std::string& problem : problems) std::printf("PROBLEM %s\n", problem.c_str());
        return outcome == Outcome::Ok ? 0 : Fail(outcome, "the medium is not signed by that key");
    } catch (const std::exception& e) {  // out of memory, most likely
        return Fail(Outcome::Failed, e.what());
    }
}

namespace {

int Run(bool build, bool show, const std::string& out, const std::string& newGame, const std::string& notice,
        const std::string& exe, const std::string& padFile, const std::string& medium,
        const std::vector<std::vector<std::string>>& buildBases, const std::vector<std::vector<std::string>>& checkBases,
        const mendlet::UpdateManifest& manifest) {
    for (const auto* bases : {&buildBases, &checkBases})
        for (const auto& base : *bases)
            if (base.size() != 3) return Fail(Outcome::Usage, "--base takes a version and two disc folders");
    std::string error;
    if (build) {
        BuildOptions options{out, Inputs(newGame, buildBases), manifest, notice, {}};
        if (!exe.empty()) options.Exe = exe;
        std::vector<BuiltFile> built;
        Outcome outcome;
        {
            ProgressLine progress(stderr);
            outcome = BuildMedium(
                options,
                [&progress](size_t filesDone, size_t files, uint64_t bytesDone, uint64_t bytes, const std::string& name) {
                    progress.Update(filesDone, files, bytesDone, bytes, name);
                },
                built, error);
        }
        if (outcome != Outcome::Ok) return Fail(outcome, error);
        std::fputs(FormatTable(built).c_str(), stdout);
        std::printf("medium written to %s\n", out.c_str());
        return 0;
    }

    std::vector<std::string> lines;
    Outcome outcome;
    if (show) {
        outcome = DescribePad(padFile, lines, error);
    } else {
        std::vector<std::string> problems;
        outcome = CheckMedium(medium, Inputs(newGame, checkBases), lines, problems, error);
        for (const std::string& problem : problems) lines.push_back("PROBLEM " + problem);
        if (outcome == Outcome::Ok) lines.push_back("the medium builds the new version from every base");
    }
    if (outcome != Outcome::Ok && outcome != Outcome::Mismatch) return Fail(outcome, error);
    for (const std::string& line : lines) std::printf("%s\n", line.c_str());
    if (outcome == Outcome::Mismatch)
        return Fail(outcome, show ? padFile + " is damaged" : "the medium does not build the new version");
    return 0;
}

}  // namespace
