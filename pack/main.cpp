// mendlet-pack: builds the update medium that mendlet.exe applies, checks a finished one, and
// shows what a PAD file holds.

#include <CLI/CLI.hpp>

#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "pack/build.h"
#include "pack/check.h"
#include "pack/report.h"
#include "pack/show.h"

using namespace mendlet::pack;

namespace {

int Fail(Outcome outcome, const std::string& reason) {
    std::fprintf(stderr, "mendlet-pack: %s\n", reason.c_str());
    return static_cast<int>(outcome);
}

// A command: its place on the command line, and what runs once its options are parsed.
struct Command {
    CLI::App* Parsed = nullptr;
    std::function<int()> Run;
};

using BaseArgs = std::vector<std::vector<std::string>>;

// --base VERSION DISC1 DISC2, repeatable.
void AddBases(CLI::App& command, BaseArgs& bases) {
    command.add_option("--base", bases, "a base version the update accepts (1.0 or 1.01) and its two disc folders")
        ->expected(3)
        ->type_name("VERSION DISC1 DISC2")
        ->required();
}

bool Inputs(const std::string& newGame, const BaseArgs& bases, PackInputs& inputs) {
    inputs = PackInputs{newGame, {}};
    for (const auto& base : bases) {
        if (base.size() != 3) return false;
        inputs.Bases.push_back({base.at(0), base.at(1), base.at(2)});
    }
    return true;
}

Command BuildCommand(CLI::App& app) {
    struct Options {
        std::string Out, NewGame, Notice, Exe;
        int PadFormat = 2;
        BaseArgs Bases;
        mendlet::UpdateManifest Manifest;
    };
    auto o = std::make_shared<Options>();
    CLI::App* build = app.add_subcommand("build", "build an update medium in OUT (which must not exist, or be empty)");
    build->add_option("OUT", o->Out, "the medium's folder")->required();
    build->add_option("--new", o->NewGame, "the new version's game folder (Bin\\, Resources\\ and root files)")->required();
    build->add_option("--from", o->Manifest.FromVersion, "which installations the update accepts: FIRST, ALL, OPT or a version")
        ->required();
    build->add_option("--language", o->Manifest.UpdateLanguage, "the language the update is made for")->required();
    build->add_option("--to", o->Manifest.ToVersion, "the version the update produces")->required();
    build->add_option("--notice", o->Notice, "the notice text, shown before the update")->required();
    AddBases(*build, o->Bases);
    build->add_option("--exe", o->Exe, "mendlet.exe, copied beside data.bin");
    build->add_option("--pad-format", o->PadFormat, "2 (the default): packed differences; 1: only R and W commands")
        ->check(CLI::IsMember({1, 2}));

    return {build, [o] {
                BuildOptions options{o->Out, {}, o->Manifest, o->Notice, {}};
                if (!Inputs(o->NewGame, o->Bases, options.Inputs))
                    return Fail(Outcome::Usage, "--base takes a version and two disc folders");
                if (!o->Exe.empty()) options.Exe = o->Exe;
                options.PadFormat = o->PadFormat;
                std::vector<BuiltFile> built;
                std::string error;
                Outcome outcome;
                {
                    ProgressLine progress(stderr);
                    outcome = BuildMedium(
                        options,
                        [&progress](size_t filesDone, size_t files, uint64_t bytesDone, uint64_t bytes,
                                    const std::string& name) { progress.Update(filesDone, files, bytesDone, bytes, name); },
                        built, error);
                }
                if (outcome != Outcome::Ok) return Fail(outcome, error);
                std::fputs(FormatTable(built).c_str(), stdout);
                std::printf("medium written to %s\n", o->Out.c_str());
                return 0;
            }};
}

Command CheckCommand(CLI::App& app) {
    struct Options {
        std::string Medium, NewGame;
        BaseArgs Bases;
    };
    auto o = std::make_shared<Options>();
    CLI::App* check = app.add_subcommand("check", "check a finished medium against the discs and the new version");
    check->add_option("MEDIUM", o->Medium, "the medium's folder")->required();
    check->add_option("--new", o->NewGame, "the new version's game folder")->required();
    AddBases(*check, o->Bases);

    return {check, [o] {
                PackInputs inputs;
                if (!Inputs(o->NewGame, o->Bases, inputs))
                    return Fail(Outcome::Usage, "--base takes a version and two disc folders");
                std::vector<std::string> lines, problems;
                std::string error;
                const Outcome outcome = CheckMedium(o->Medium, inputs, lines, problems, error);
                if (outcome != Outcome::Ok && outcome != Outcome::Mismatch) return Fail(outcome, error);
                for (const std::string& problem : problems) lines.push_back("PROBLEM " + problem);
                if (outcome == Outcome::Ok) lines.push_back("the medium builds the new version from every base");
                for (const std::string& line : lines) std::printf("%s\n", line.c_str());
                if (outcome == Outcome::Mismatch) return Fail(outcome, "the medium does not build the new version");
                return 0;
            }};
}

Command ShowCommand(CLI::App& app) {
    auto padFile = std::make_shared<std::string>();
    CLI::App* show = app.add_subcommand("show", "show a PAD file's header and a summary of its commands");
    show->add_option("FILE", *padFile, "the PAD file")->required();

    return {show, [padFile] {
                std::vector<std::string> lines;
                std::string error;
                const Outcome outcome = DescribePad(*padFile, lines, error);
                if (outcome != Outcome::Ok && outcome != Outcome::Mismatch) return Fail(outcome, error);
                for (const std::string& line : lines) std::printf("%s\n", line.c_str());
                if (outcome == Outcome::Mismatch) return Fail(outcome, *padFile + " is damaged");
                return 0;
            }};
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App app{"Builds, checks and shows update media for Tamsel Quorridge's updater, mendlet.exe.\n"
                 "Exit codes: 0 done, 1 the medium or PAD file is not right, 2 wrong command line, "
                 "3 an input refused, 4 reading, writing or verifying failed.",
                 "mendlet-pack"};
    app.require_subcommand(1);
    const Command commands[] = {BuildCommand(app), ShowCommand(app), CheckCommand(app)};

    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        app.exit(e);
        return static_cast<int>(Outcome::Usage);
    }

    try {
        for (const Command& command : commands)
            if (*command.Parsed) return command.Run();
        return Fail(Outcome::Usage, "no command given");
    } catch (const std::exception& e) {  // out of memory, most likely
        return Fail(Outcome::Failed, e.what());
    }
}
