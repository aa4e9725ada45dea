// mendlet-pack: builds the update medium that mendlet.exe applies, checks a finished one, and
// shows what a PAD file holds.

#include <CLI/CLI.hpp>

#ifdef _WIN32
#include <windows.h>
#else
#include <csignal>
#endif

#include <atomic>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "format/version.h"
#include "pack/build.h"
#include "pack/check.h"
#include "pack/report.h"
#include "pack/show.h"
#include "pack/sign.h"

using namespace mendlet::pack;

namespace {

// The outcome's number goes out as the exit code, so the values of Outcome have to agree with the
// exit codes listed in main's help text. Results go to stdout and reasons to stderr, which keeps a
// redirected report free of errors.
int Fail(Outcome outcome, const std::string& reason) {
    std::fprintf(stderr, "mendlet-pack: %s\n", reason.c_str());
    return static_cast<int>(outcome);
}

// Set by Ctrl-C or a request to terminate; the build stops and removes its half-built medium.
std::atomic<bool> stopRequested{false};
// A handler can interrupt the very thread that is using the flag. An atomic built on a lock could
// then wait for itself for good; a lock-free one cannot.
static_assert(std::atomic<bool>::is_always_lock_free, "set from a signal handler");

#ifdef _WIN32
// Tells the console handler that BuildMedium has returned, whatever its outcome, so that it need
// not wait out its full time.
std::atomic<bool> finished{false};

// Windows runs this on a thread of its own, so sleeping here does not hold up the build it waits
// for. The wait looks at finished every 100 ms and gives up after 40 rounds, about 4 seconds.
BOOL WINAPI OnConsoleEvent(DWORD event) {
    if (stopRequested.exchange(true)) return FALSE;  // asked twice: the default, ending the process
    // For a closed console or the end of the session Windows ends the process once the handler
    // returns: give the build a few seconds to remove its folder first.
    if (event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT)
        for (int i = 0; i < 40 && !finished.load(); ++i) Sleep(100);
    // TRUE means handled: after a first Ctrl-C the process lives on and the build can stop in its
    // own time.
    return TRUE;
}

void CatchStopRequests() { SetConsoleCtrlHandler(OnConsoleEvent, TRUE); }
#else
// Does only what a signal handler may do: a store to a lock-free atomic and a call to std::signal
// for the signal being handled. Printing or freeing memory here could deadlock.
extern "C" void OnStopSignal(int signal) {
    stopRequested.store(true);
    // Only the signal that arrived goes back to its default. After one SIGINT, a second ends the
    // process, while a first SIGTERM still comes here.
    std::signal(signal, SIG_DFL);  // asked twice: the default, ending the process
}

// Only build calls this, just before BuildMedium. The other commands keep the default, where
// Ctrl-C ends them at once.
void CatchStopRequests() {
    std::signal(SIGINT, OnStopSignal);
    std::signal(SIGTERM, OnStopSignal);
}
#endif

// A command: its place on the command line, and what runs once its options are parsed.
struct Command {
    // Owned by the app in main, which must outlive this pointer. After parsing it tests true if
    // its command was given.
    CLI::App* Parsed = nullptr;
    // Returns the process's exit code. It holds a share of the command's options, which are filled
    // in only by parsing, so it must not be called before that. What it throws is caught in main.
    std::function<int()> Run;
};

using BaseArgs = std::vector<std::vector<std::string>>;

// --base VERSION DISC1 DISC2, once per base version.
void AddBases(CLI::App& command, BaseArgs& bases) {
    // Each inner vector stands for one use of the option: --base 1.0 a b --base 1.01 c d is meant
    // to arrive as {1.0, a, b} and {1.01, c, d}, which is how Inputs reads it.
    command.add_option("--base", bases, "a base version the update accepts (1.0 or 1.01) and its two disc folders; "
                                        "once per base version")
        ->expected(3)
        ->option_text("VERSION DISC1 DISC2 REQUIRED")
        ->required();
}

// Turns the parsed words into the form that build and check share, bases in command-line order. On
// false, inputs may hold the bases before the bad one and must not be used. Folders and versions
// are not looked at here.
bool Inputs(const std::string& newGame, const BaseArgs& bases, PackInputs& inputs) {
    inputs = PackInputs{newGame, {}};
    for (const auto& base : bases) {
        // Keeps the three at() calls below from throwing, so that a wrong count ends as a usage
        // error and not as a failure.
        if (base.size() != 3) return false;
        inputs.Bases.push_back({base.at(0), base.at(1), base.at(2)});
    }
    return true;
}

Command BuildCommand(CLI::App& app) {
    struct Options {
        std::string Out, NewGame, Notice, Exe, SecretKey;
        // Parsing writes a field only when its option is given, so the initial values here are the
        // defaults.
        int PadFormat = 2;
        BaseArgs Bases;
        mendlet::UpdateManifest Manifest;
        std::vector<std::string> Languages;
        std::vector<std::string> UnchangedBases;
        std::vector<std::string> NoCheck;
        // 0 stands for not given and is passed on as it is. It cannot be typed, as the range check
        // below starts at 1.
        unsigned Jobs = 0;
        // 0 stands for not given and leaves the budget that BuildOptions starts with.
        uint64_t MemoryMiB = 0;
    };
    // CLI11 keeps references to these fields and writes to them during parsing, long after this
    // function has returned. The copy of the pointer in Run keeps them alive until then; a local
    // Options would leave the references dangling.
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
    build->add_option("--sign", o->SecretKey, "sign the hash list with this secret key (minisign's format, no password)");
    build->add_option("--add-language", o->Languages,
                      "accept a --language beyond English, German, French, Spanish and Italian, spelled as the "
                      "game's installations record it");
    build->add_option("--unchanged-base", o->UnchangedBases,
                      "a base version (1.0 or 1.01) that --from accepts and the update changes nothing in: its "
                      "PAD folder is left empty")
        ->type_name("VERSION");
    build->add_option("--no-check", o->NoCheck,
                      "leave game files that match PATTERN out of the hash list's files for players to check: those "
                      "the game rewrites itself, such as settings and logs. * and ? are wildcards, letters compare "
                      "without case; a pattern is compared with each file's name, or, when it names a folder "
                      "(Bin\\*.cfg), with its path in the game folder. Once per pattern")
        ->type_name("PATTERN")
        ->allow_extra_args(false);  // one pattern each time: the next word may be OUT
    // The empty description only takes the range out of the help line; the check itself still
    // applies.
    build->add_option("--jobs", o->Jobs, "files built at once (default: one per core); 1: one thread in all")->type_name("N")->check(CLI::Range(1u, 64u).description(""));
    // The upper limit is 4194304 MiB. Shifted to bytes in Run that is 2 to the power 42, so the
    // shift cannot overflow 64 bits.
    build->add_option("--memory", o->MemoryMiB, "MiB that the files built at once may take together (default: 2048)")
        ->type_name("MIB")
        ->check(CLI::Range(uint64_t{64}, uint64_t{1} << 22).description(""));
    build->add_option("--pad-format", o->PadFormat, "2 (the default): packed differences; 1: only R and W commands")
        ->check(CLI::IsMember({1, 2}));
    build->footer("Example:\n  mendlet-pack build medium --new new_game --from FIRST --language English --to 1.02 \\\n"
                  "      --notice Update.txt --exe mendlet.exe --base 1.0 v1.0/disc1 v1.0/disc2 \\\n"
                  "      --base 1.01 v1.01/disc1 v1.01/disc2 --no-check \"*.cfg\" --no-check \"*.log\"\n");

    return {build, [o] {
                BuildOptions options;
                options.Out = o->Out, options.Manifest = o->Manifest, options.Notice = o->Notice;
                if (!Inputs(o->NewGame, o->Bases, options.Inputs))
                    return Fail(Outcome::Usage, "--base takes a version and two disc folders");
                if (!o->Exe.empty()) options.Exe = o->Exe;
                options.ExtraLanguages = o->Languages;
                options.UnchangedBases = o->UnchangedBases;
                options.NoCheck = o->NoCheck;
                options.Threads = o->Jobs;
                // MiB to bytes: 2048 becomes 2147483648.
                if (o->MemoryMiB) options.MemoryBudget = o->MemoryMiB << 20;
                options.PadFormat = o->PadFormat;
                std::vector<BuiltFile> built;
                size_t unchanged = 0;
                std::string error;
                // The key is read first: a wrong one refuses the build.
                std::optional<mendlet::SecretKey> key;
                // Without --sign the key stays empty and the signing step at the end is skipped.
                // With it, an unreadable key returns here, before BuildMedium has been called.
                if (!o->SecretKey.empty() && !(key = ReadSecretKey(o->SecretKey, error))) return Fail(Outcome::Refused, error);
                Outcome outcome;
                // From here on a first Ctrl-C only sets stopRequested, which the build sees
                // through events.Stop.
                CatchStopRequests();
                {
                    // The callbacks below hold this object by reference, so it has to live as long
                    // as events does. The block ends it before the table or an error is printed.
                    ProgressLine progress(stderr);
                    BuildEvents events;
                    events.Plan.Comparing = [&progress](size_t done, size_t total) { progress.Comparing(done, total); };
                    events.Plan.Warning = [&progress](const std::string& text) {
                        progress.Message("mendlet-pack: warning: " + text);
                    };
                    events.Note = [&progress](const std::string& text) { progress.Message("mendlet-pack: " + text); };
                    events.Progress = [&progress](size_t filesDone, size_t files, uint64_t bytesDone, uint64_t bytes,
                                                  const std::string& name) {
                        progress.Building(filesDone, files, bytesDone, bytes, name);
                    };
                    // A pointer, not a copy: the build has to see the flag change while it runs.
                    events.Stop = &stopRequested;
                    outcome = BuildMedium(options, events, built, error, &unchanged);
                }
#ifdef _WIN32
                // Set before the outcome is looked at, as a stopped or failed build must release
                // the console handler too.
                finished = true;
#endif
                if (outcome != Outcome::Ok) return Fail(outcome, error);
                std::fputs(FormatTable(built).c_str(), stdout);
                std::printf("%s\n", KindCount(built, unchanged).c_str());
                std::printf("medium written to %s\n", o->Out.c_str());
                // Signing needs the finished medium, so it comes last. If it fails the exit code
                // says so, though the medium has already been written and reported.
                if (key && (outcome = SignMedium(o->Out, *key, error)) != Outcome::Ok) return Fail(outcome, error);
                if (key) std::printf("hash list signed\n");
                return 0;
            }};
}

Command CheckCommand(CLI::App& app) {
    struct Options {
        std::string Medium, NewGame, PublicKey;
        BaseArgs Bases;
    };
    auto o = std::make_shared<Options>();
    CLI::App* check = app.add_subcommand("check", "check a finished medium against the discs and the new version");
    check->add_option("MEDIUM", o->Medium, "the medium's folder")->required();
    check->add_option("--new", o->NewGame, "the new version's game folder")->required();
    AddBases(*check, o->Bases);
    check->add_option("--key", o->PublicKey, "also verify the hash list's signature with this public key");
    check->footer("Example:\n  mendlet-pack check medium --new new_game --base 1.0 v1.0/disc1 v1.0/disc2\n");

    // Both checks append to the same lines and problems, which are printed together at the end.
    return {check, [o] {
                PackInputs inputs;
                if (!Inputs(o->NewGame, o->Bases, inputs))
                    return Fail(Outcome::Usage, "--base takes a version and two disc folders");
                std::vector<std::string> lines, problems;
                std::string error;
                Outcome outcome = CheckMedium(o->Medium, inputs, lines, problems, error);
                // The signature is checked only once the contents were found right; its outcome
                // then replaces the first. A mismatch in the contents is thus never overwritten by
                // a good signature.
                if (outcome == Outcome::Ok && !o->PublicKey.empty())
                    outcome = CheckMediumSignature(o->Medium, o->PublicKey, lines, problems, error);
                // A mismatch is a finding, not a breakdown: its problems still have to be printed
                // below. Other outcomes have only their reason to show, and the lines gathered so
                // far are dropped.
                if (outcome != Outcome::Ok && outcome != Outcome::Mismatch) return Fail(outcome, error);
                for (const std::string& problem : problems) lines.push_back("PROBLEM " + problem);
                // Added only after the signature check too, so a medium with a wrong signature
                // does not get this line.
                if (outcome == Outcome::Ok) lines.push_back("the medium builds the new version from every base");
                for (const std::string& line : lines) std::printf("%s\n", line.c_str());
                if (outcome == Outcome::Mismatch)
                    return Fail(outcome, "the medium does not build the new version, or is not signed by that key");
                return 0;
            }};
}

Command KeygenCommand(CLI::App& app) {
    struct Options {
        std::string Public = "mendlet.pub", Secret = "mendlet.key";
    };
    auto o = std::make_shared<Options>();
    CLI::App* keygen =
        app.add_subcommand("keygen", "write a new key pair in minisign's format (the secret key without a password)");
    // The help shows the default as the field holds it at this moment, so the initial values must
    // be in place before this call.
    keygen->add_option("--public", o->Public, "the public key's file")->capture_default_str();
    keygen->add_option("--secret", o->Secret, "the secret key's file")->capture_default_str();

    return {keygen, [o] {
                std::string error;
                const Outcome outcome = WriteKeyPair(o->Public, o->Secret, error);
                if (outcome != Outcome::Ok) return Fail(outcome, error);
                std::printf("public key written to %s, secret key to %s\n", o->Public.c_str(), o->Secret.c_str());
                return 0;
            }};
}

Command SignCommand(CLI::App& app) {
    struct Options {
        std::string Medium, SecretKey;
    };
    auto o = std::make_shared<Options>();
    CLI::App* sign = app.add_subcommand("sign", "sign a finished medium's hash list (data\\hashes.txt.minisig)");
    sign->add_option("MEDIUM", o->Medium, "the medium's folder")->required();
    sign->add_option("--key", o->SecretKey, "the secret key (minisign's format, no password)")->required();

    // Takes the same two steps as build with --sign, ReadSecretKey and then SignMedium, for a
    // medium that was built without it.
    return {sign, [o] {
                std::string error;
                const std::optional<mendlet::SecretKey> key = ReadSecretKey(o->SecretKey, error);
                if (!key) return Fail(Outcome::Refused, error);
                const Outcome outcome = SignMedium(o->Medium, *key, error);
                if (outcome != Outcome::Ok) return Fail(outcome, error);
                std::printf("hash list signed\n");
                return 0;
            }};
}

Command ShowCommand(CLI::App& app) {
    // Shared with Run for the same reason as the other commands' Options: CLI11 writes to it after
    // this function has returned.
    auto padFile = std::make_shared<std::string>();
    CLI::App* show = app.add_subcommand("show", "show a PAD file's header and a summary of its commands");
    show->add_option("FILE", *padFile, "the PAD file")->required();
    show->footer("Example:\n  mendlet-pack show medium/data/CD_1.0/tamsel.pad\n");

    return {show, [padFile] {
                std::vector<std::string> lines;
                std::string error;
                const Outcome outcome = DescribePad(*padFile, lines, error);
                // A damaged file is still described as far as lines goes, and only then reported
                // with the exit code for a mismatch.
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
                 "3 an input refused, 4 reading, writing or verifying failed, 5 stopped (Ctrl-C).",
                 "mendlet-pack"};
    app.set_version_flag("--version", std::string("mendlet-pack ") + mendlet::kProgramVersion);
    // Before the commands are added: they inherit it.
    app.failure_message([](const CLI::App* failed, const CLI::Error& e) {
        // The failed app is the top one, and its parsed subcommands name the command in use. A
        // wrong option after build thus points to mendlet-pack build --help, and one before any
        // command to mendlet-pack --help.
        std::string command = "mendlet-pack";
        for (const CLI::App* sub : failed->get_subcommands()) command += " " + sub->get_name();
        return "mendlet-pack: " + std::string(e.what()) + " (" + command + " --help)\n";
    });
    // Exactly one command: none or two of them is a parse error.
    app.require_subcommand(1);
    app.footer("Examples:\n"
               "  mendlet-pack build medium --new new_game --from FIRST --language English --to 1.02 \\\n"
               "      --notice Update.txt --exe mendlet.exe --base 1.0 disc1 disc2\n"
               "  mendlet-pack check medium --new new_game --base 1.0 disc1 disc2\n"
               "  mendlet-pack show medium/data/CD_1.0/tamsel.pad\n");
    // Braced initialisers run from left to right, so this is also the order in which the commands
    // are added to the app.
    const Command commands[] = {BuildCommand(app), ShowCommand(app), CheckCommand(app), KeygenCommand(app),
                                SignCommand(app)};

    // CLI11 would say a command is missing; the publisher mistyped one.
    if (argc > 1 && argv[1][0] != '-') {
        // Only a first word that does not begin with a dash is looked up, so --help and --version
        // go on to CLI11. A word such as biuld matches no name and ends here with the usage code.
        bool known = false;
        for (const Command& command : commands) known = known || command.Parsed->get_name() == argv[1];
        if (!known) return Fail(Outcome::Usage, std::string("unknown command ") + argv[1] + "; the commands are build, check, "
                                                "show, keygen and sign (mendlet-pack --help)");
    }

    try {
        app.parse(argc, argv);
    } catch (const CLI::Success& e) {
        // Help and version requests arrive as Success, which derives from ParseError: this handler
        // has to come first, or they would end with the usage code.
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        // Called for the message it prints. CLI11's own exit code is dropped, as the help promises
        // 2 for a wrong command line.
        app.exit(e);
        return static_cast<int>(Outcome::Usage);
    }

    try {
        // An app tests true once it was parsed. As exactly one command is required, the first
        // match is the only one.
        for (const Command& command : commands)
            if (*command.Parsed) return command.Run();
        return Fail(Outcome::Usage, "no command given");
    } catch (const std::exception& e) {  // out of memory, most likely
        // An exception that leaves a command still gives a message and a listed exit code instead
        // of ending the process abnormally.
        return Fail(Outcome::Failed, e.what());
    }
}
