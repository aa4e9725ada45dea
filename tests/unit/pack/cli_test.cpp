// mendlet-pack as a publisher runs it, over the bundled demo's discs and new version: each case
// gives the command line, the exit code, and what the tool says.

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "format/version.h"
#include "pack/report.h"

namespace mendlet::pack {
namespace {

namespace fs = std::filesystem;

// exit starts at -1, which no program can return, so a run that never got a result matches no
// expected code.
struct Ran {
    int exit = -1;
    std::string out, err;
};

// Reads bytes as they are, with no change of line ends. A file that cannot be opened gives an
// empty string, not an error.
std::string ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Runs the real program through the shell against one demo tree, which is made once and shared by
// the tests of this suite. A test that adds, links or locks something in that tree must undo it
// itself, because TearDown removes just out and out.partial.
class PackCommand : public ::testing::Test {
protected:
    static fs::path demo;

    static void SetUpTestSuite() {
        // The clock's count in the name keeps this folder apart from those of other runs.
        demo = fs::temp_directory_path() /
               ("mendlet_pack_cli_" + std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
        const std::string command = std::string(MENDLET_MAKE_DEMO) + " '" + demo.string() + "' >/dev/null 2>&1";
        ASSERT_EQ(std::system(command.c_str()), 0);
        // Two bytes are enough here: the cases need the file to be present, and none of them
        // starts it.
        std::ofstream(demo / "mendlet.exe") << "MZ";
    }
    static void TearDownTestSuite() { fs::remove_all(demo); }

    // The table test also calls this by hand after each case, often with nothing to remove;
    // remove_all accepts a path that does not exist.
    void TearDown() override {
        fs::remove_all(demo / "out");
        fs::remove_all(demo / "out.partial");
    }

    // $D in args stands for the demo's folder.
    static Ran Pack(const std::string& args, const std::string& prefix = "") {
        std::string expanded;
        for (size_t i = 0; i < args.size(); ++i) {
            // The replacement is done here and not left to the shell, which would take $D for a
            // variable of its own. The extra ++i steps over the D.
            if (args.compare(i, 2, "$D") == 0) expanded += demo.string(), ++i;
            else expanded += args[i];
        }
        // These lie beside the input folders and not within one, so a run's own output never
        // counts as a file of the game. Each run overwrites the files of the one before.
        const fs::path out = demo / "stdout.txt", err = demo / "stderr.txt";
        const std::string command =
            prefix + std::string(MENDLET_PACK_PROGRAM) + " " + expanded + " >'" + out.string() + "' 2>'" + err.string() + "'";
        const int status = std::system(command.c_str());
        Ran run;
        // The status is that of the shell, which passes on the program's exit code. If the shell
        // itself was ended by a signal there is no such code, and -1 is kept.
        run.exit = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        run.out = ReadAll(out), run.err = ReadAll(err);
        return run;
    }
};
fs::path PackCommand::demo;

// Spacing matters when these are joined: kBuild ends in a space, kBase begins with one and
// kEnglish has neither, so they fit in the order kBuild + kEnglish + kBase. $D stays unexpanded,
// since the demo's path is not known until the suite is set up.
const std::string kBuild = "build $D/out --new $D/expected --to 1.02 --notice $D/Update.txt ";
const std::string kBase = " --base 1.0 $D/disc1 $D/disc2";
const std::string kEnglish = "--from FIRST --language English";

// Walks a table of command lines, each run against the shared demo as a fresh process. Code 0 goes
// with success, 1 with a medium that fails its check, 2 with a mistake in the command line and 3
// with inputs the tool refuses.
TEST_F(PackCommand, ExitCodesAndMessages) {
    struct Case {
        const char* what;
        std::string args;
        int exit;
        // An empty text is found at position 0 of any output, so leaving one empty means that
        // stream is not examined.
        std::string err, out;  // expected within stderr and stdout
        // Prepares the demo right before the run. Whatever it adds to the input folders must be
        // taken away again by after, or the later cases would build from a changed game.
        std::function<void()> before = [] {};
        bool written = false;  // whether out/ exists afterwards
        std::function<void()> after = [] {};
    };
    const std::string d = demo.string();
    // The expected messages contain the demo's real path, so the table is made inside the test,
    // once SetUpTestSuite has set it.
    const std::vector<Case> cases = {
        {"version", "--version", 0, "", std::string("mendlet-pack ") + kProgramVersion},
        {"a mistyped command is named", "biuld $D/out", 2, "mendlet-pack: unknown command biuld", ""},
        {"a command-line error has the prefix", "build $D/out", 2,
         "mendlet-pack: --new is required (mendlet-pack build --help)\n", ""},
        {"help shows one example per command", "--help", 0, "",
         "mendlet-pack build medium --new new_game --from FIRST --language English"},
        {"", "--help", 0, "", "mendlet-pack check medium --new new_game --base 1.0"},
        {"", "--help", 0, "", "mendlet-pack show medium/data/CD_1.0/"},
        {"--base reads as one base", "build --help", 0, "", "--base VERSION DISC1 DISC2 REQUIRED\n"},
        {"--from in lower case", kBuild + "--from first --language English" + kBase, 3,
         "mendlet-pack: --from first: the updater compares it exactly, so write FIRST", ""},
        {"--from neither keyword nor version", kBuild + "--from latest --language English" + kBase, 3,
         "mendlet-pack: --from latest is neither FIRST, ALL, OPT nor a version", ""},
        {"--language in lower case", kBuild + "--from FIRST --language english" + kBase, 3,
         "(English, German, French, Spanish, Italian; the updater compares exactly): write English, or add it "
         "with --add-language english",
         ""},
        {"a version text for --from, and a language added",
         kBuild + "--from 1.01 --language Klingon --add-language Klingon" + kBase + " --unchanged-base 1.01", 0, "",
         "medium written", [] {}, true,
         [] {
             // A base declared unchanged still gets its folder on the medium, with no PAD file in
             // it.
             EXPECT_TRUE(fs::is_directory(demo / "out/data/CD_1.01"));
             EXPECT_TRUE(fs::is_empty(demo / "out/data/CD_1.01"));
         }},
        // Inputs from which the medium would do harm.
        {"FIRST with no base 1.0", kBuild + kEnglish + " --base 1.01 $D/disc1 $D/disc2", 3,
         "mendlet-pack: --from FIRST accepts installations of base 1.0, and no --base 1.0 serves them: they would "
         "record 1.02 with no file changed; add --base 1.0 DISC1 DISC2, or --unchanged-base 1.0 when the update "
         "changes nothing there\n",
         ""},
        {"ALL with no base 1.01", kBuild + "--from ALL --language English" + kBase, 3,
         "mendlet-pack: --from ALL accepts installations of base 1.01, and no --base 1.01 serves them", ""},
        {"OPT with no base 1.01", kBuild + "--from OPT --language English" + kBase, 3,
         "--from OPT accepts installations of base 1.01", ""},
        {"a version with no base 1.0", kBuild + "--from 1.1 --language English --base 1.01 $D/disc1 $D/disc2", 3,
         "--from 1.1 accepts installations of base 1.0", ""},
        {"ALL with a base named unchanged", kBuild + "--from ALL --language English" + kBase + " --unchanged-base 1.01",
         0, "", "medium written", [] {}, true},
        {"an unchanged base that is none", kBuild + kEnglish + kBase + " --unchanged-base 1.2", 3,
         "mendlet-pack: --unchanged-base 1.2 is not a base version of the game (1.0 or 1.01)\n", ""},
        {"a base both served and unchanged", kBuild + kEnglish + kBase + " --unchanged-base 1.0", 3,
         "mendlet-pack: --unchanged-base 1.0 and --base 1.0 name the same base\n", ""},
        {"an empty new game", "build $D/out --new $D/empty --to 1.02 --notice $D/Update.txt " + kEnglish + kBase, 3,
         "mendlet-pack: the new game folder " + d + "/empty holds no files: the medium would delete every game file\n",
         "", [] { fs::create_directories(demo / "empty/Bin"); }, false, [] { fs::remove_all(demo / "empty"); }},
        {"a folder linked into the new game", kBuild + kEnglish + kBase, 3,
         "mendlet-pack: " + d + "/expected/Linked is a symbolic link or junction: mendlet-pack does not follow links, "
         "so put the file or folder itself there\n",
         "", [] { fs::create_directory_symlink(demo / "disc2/Resources", demo / "expected/Linked"); }, false,
         [] { fs::remove(demo / "expected/Linked"); }},
        {"a file linked on a disc", kBuild + kEnglish + kBase, 3,
         "mendlet-pack: " + d + "/disc2/Resources/notes.txt is a symbolic link", "",
         [] { fs::create_symlink(demo / "Update.txt", demo / "disc2/Resources/notes.txt"); }, false,
         [] { fs::remove(demo / "disc2/Resources/notes.txt"); }},
        {"a name outside ASCII", kBuild + kEnglish + kBase, 3,
         "mendlet-pack: the name " + d + "/expected/Resources/caf\xc3\xa9.txt holds bytes outside ASCII, which the "
         "updater would read as another name: rename it\n",
         "", [] { std::ofstream(demo / "expected/Resources/caf\xc3\xa9.txt") << "x"; }, false,
         [] { fs::remove(demo / "expected/Resources/caf\xc3\xa9.txt"); }},
        {"output inside the new game", "build $D/expected/medium --new $D/expected --to 1.02 --notice $D/Update.txt " +
                                           kEnglish + kBase,
         3, "mendlet-pack: the output " + demo.string() + "/expected/medium lies inside the input", ""},
        {"output inside a disc",
         "build $D/disc2/Resources/medium --new $D/expected --to 1.02 --notice $D/Update.txt " + kEnglish + kBase, 3,
         "lies inside the input " + demo.string() + "/disc2", ""},
        {"a stale OUT.partial of ours is named and removed; the kinds are counted", kBuild + kEnglish + kBase, 0,
         "mendlet-pack: removing " + demo.string() + "/out.partial, left by a build that did not finish",
         "\nP 7, A 2, D 1, unchanged 3, check only 0\n",
         [] {
             fs::create_directories(demo / "out.partial/data");
             // The marker is what makes the folder the tool's own to remove. It is empty here, so
             // its presence alone must be enough.
             std::ofstream(demo / "out.partial" / kPartialMarker) << "";
         },
         true},
        {"--no-check names what each pattern leaves out, and warns of one that matches nothing",
         kBuild + kEnglish + kBase + " --no-check '*.LOC' --no-check 'Bin\\*.ini'", 0,
         "mendlet-pack: --no-check *.LOC leaves 1 file out of players' checks: Resources\\tq60.loc\n"
         "mendlet-pack: warning: --no-check Bin\\*.ini matches no file of the new version",
         "check only 0\n", [] {}, true,
         [] { EXPECT_EQ(ReadAll(demo / "out/data/hashes.txt").find(" tq60.loc\r\n"), std::string::npos); }},
        // Whatever made the link, the tool removes nothing through it, and nothing at all.
        {"a stale OUT.partial of ours holding a link is kept whole", kBuild + kEnglish + kBase, 3,
         "mendlet-pack: " + d + "/out.partial holds a symbolic link or junction, " + d +
             "/out.partial/data/CD_1.0/linked, which mendlet-pack never makes: it removes nothing through a link; "
             "move the folder away or choose another OUT\n",
         "",
         [] {
             fs::create_directories(demo / "out.partial/data/CD_1.0");
             std::ofstream(demo / "out.partial" / kPartialMarker) << "";
             std::ofstream(demo / "out.partial/data/a.pad") << "ours";
             fs::create_directories(demo / "theirs");
             std::ofstream(demo / "theirs/precious") << "theirs";
             // The link lies two folders down, so it takes a walk through the tree to find it.
             // That walk has to come before the first removal, or a.pad would already be gone when
             // the tool refuses.
             fs::create_directory_symlink(demo / "theirs", demo / "out.partial/data/CD_1.0/linked");
         },
         false,
         [] {
             // Had the removal followed the link, this file outside out.partial would be lost.
             EXPECT_EQ(ReadAll(demo / "theirs/precious"), "theirs");
             EXPECT_EQ(ReadAll(demo / "out.partial/data/a.pad"), "ours");
             fs::remove_all(demo / "theirs");
         }},
        {"a folder OUT.partial not ours is kept", kBuild + kEnglish + kBase, 3,
         "mendlet-pack: " + demo.string() + "/out.partial exists and was not left by mendlet-pack", "",
         [] {
             // There is no marker in this one, so it must be treated as somebody's own folder.
             // TearDown clears it away after the case.
             fs::create_directories(demo / "out.partial");
             std::ofstream(demo / "out.partial/notes.txt") << "mine";
         }},
        {"check without mendlet.exe", "check $D/medium --new $D/expected" + kBase, 1,
         "mendlet-pack: the medium does not build the new version",
         "PROBLEM no mendlet.exe beside " + demo.string() + "/medium/data.bin"},
        {"check with mendlet.exe", "check $D/out --new $D/expected" + kBase, 0, "",
         "the medium builds the new version from every base",
         [] { ASSERT_EQ(PackCommand::Pack(kBuild + kEnglish + kBase + " --exe $D/mendlet.exe").exit, 0); }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what + std::string(": mendlet-pack ") + c.args);
        c.before();
        const Ran run = Pack(c.args);
        // Called before the expectations, while out still exists, since some cases look into it
        // here. Others use it to put the shared demo back.
        c.after();
        EXPECT_EQ(run.exit, c.exit) << run.err;
        EXPECT_NE(run.err.find(c.err), std::string::npos) << run.err;
        EXPECT_NE(run.out.find(c.out), std::string::npos) << run.out;
        EXPECT_EQ(run.out.find(" x 3"), std::string::npos);
        // When the command fails, each line on stderr must carry the program's name, not just the
        // first, so that a message of several lines can still be traced to its source in a longer
        // log.
        if (run.exit != 0) {
            std::istringstream lines(run.err);
            for (std::string line; std::getline(lines, line);)
                EXPECT_TRUE(line.starts_with("mendlet-pack: ")) << line;
        }
        EXPECT_EQ(fs::exists(demo / "out"), c.written);
        // Checked for successful runs alone: among the refused ones are cases where an existing
        // out.partial has to stay.
        if (c.exit == 0) {
            EXPECT_FALSE(fs::exists(demo / "out.partial"));
        }
        // The test framework calls this once, after the whole test. Without the call here, the
        // next case would find the out folder of this one.
        TearDown();
    }
}

TEST_F(PackCommand, AnOldCopyWhereTheUpdaterDoesNotLookIsNamed) {
    // tq70.mrf is new on disc 2; a copy lies on disc 1.
    fs::copy_file(demo / "expected/Resources/tq70.mrf", demo / "disc1/Resources/tq70.mrf");
    const Ran run = Pack(kBuild + kEnglish + kBase);
    // The disc is put back before anything is checked, so a failed expectation cannot leave the
    // copy behind for later tests.
    fs::remove(demo / "disc1/Resources/tq70.mrf");
    // The misplaced copy is worth a warning but no refusal. The file is carried whole, so the
    // medium does not depend on an old copy that the updater would not find.
    EXPECT_EQ(run.exit, 0) << run.err;
    EXPECT_NE(run.err.find("mendlet-pack: warning: an old copy of tq70.mrf lies at " + demo.string() +
                           "/disc1/Resources/tq70.mrf, where the updater does not look (it looks in " + demo.string() +
                           "/disc2/Resources); tq70.mrf is carried whole (kind A)"),
              std::string::npos)
        << run.err;
    EXPECT_NE(run.out.find("1.0   A    tq70.mrf"), std::string::npos) << run.out;
}

// A folder that cannot be listed would leave its files out of the comparison, and the medium
// would delete them. Only a user other than root is denied the listing.
TEST_F(PackCommand, AFolderThatCannotBeListedIsRefused) {
    // Root lists every folder: as root, the tool runs as nobody, who may read the rest.
    std::string prefix;
    if (geteuid() == 0) {
        // setpriv needs to be told what becomes of root's supplementary groups when it changes the
        // group, hence --clear-groups. The shell opens the redirected files before setpriv gives
        // up root, so the tool itself needs no right to create them.
        prefix = "setpriv --reuid=65534 --regid=65534 --clear-groups ";
        // The build may lie where nobody cannot reach it.
        if (Pack("--version", prefix).exit != 0) GTEST_SKIP() << "root lists every folder, and nobody cannot run the tool";
    }
    // Just the read bits are taken. The folder can still be entered and a file in it opened by
    // name, so it is the listing that fails and nothing else.
    const auto readable = fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read;
    fs::permissions(demo / "disc2/Resources", readable, fs::perm_options::remove);
    const Ran run = Pack(kBuild + kEnglish + kBase, prefix);
    // Restored before the expectations: the later tests build from this disc, and removing the
    // demo at the end has to list the folder too.
    fs::permissions(demo / "disc2/Resources", readable, fs::perm_options::add);
    EXPECT_EQ(run.exit, 3);
    // The system's reason stands between this text and the next and is left open, because its
    // wording is not the tool's own.
    EXPECT_NE(run.err.find("mendlet-pack: cannot list " + demo.string() + "/disc2/Resources ("), std::string::npos)
        << run.err;
    EXPECT_NE(run.err.find("): a medium built without its files would delete them"), std::string::npos) << run.err;
    EXPECT_FALSE(fs::exists(demo / "out"));
}

// Ctrl-C and a request to terminate, once the build is under way: the half-built medium goes,
// and the exit code says it was stopped.
TEST_F(PackCommand, AStoppedBuildRemovesItsFolder) {
    for (const int sig : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(sig == SIGINT ? "SIGINT" : "SIGTERM");
        // fork and execl are used in place of Pack because the test needs the process number of
        // the tool itself. Through a shell, the signal could reach the shell instead.
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            const std::string d = demo.string();
            // These strings must stay alive until execl has run, as it is given pointers into
            // them.
            const std::string out = d + "/out", now = d + "/expected", notice = d + "/Update.txt",
                              disc1 = d + "/disc1", disc2 = d + "/disc2";
            std::freopen("/dev/null", "w", stdout);
            execl(MENDLET_PACK_PROGRAM, "mendlet-pack", "build", out.c_str(), "--new", now.c_str(), "--from", "FIRST",
                  "--language", "English", "--to", "1.02", "--notice", notice.c_str(), "--base", "1.0", disc1.c_str(),
                  disc2.c_str(), "--jobs", "1", static_cast<char*>(nullptr));
            // Reached when execl fails. _exit leaves without running the exit handlers or flushing
            // the buffers copied from the test, and 127 cannot be mistaken for the expected 5.
            _exit(127);
        }
        // The wait is bounded, so a child that dies early makes the test fail after a minute and
        // not hang.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        // A signal sent right after the fork might arrive before the tool had created anything,
        // and the test would then show nothing about the removal.
        while (!fs::exists(demo / "out.partial/data") && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        ASSERT_TRUE(fs::exists(demo / "out.partial"));
        kill(child, sig);
        int status = 0;
        // Waiting for the child comes before looking at the folders, since the removal is sure to
        // be over once the process has ended.
        ASSERT_EQ(waitpid(child, &status, 0), child);
        // A process killed by the signal's default action does not count as exited, so this
        // requires the tool to catch the signal and end by itself.
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 5);
        EXPECT_FALSE(fs::exists(demo / "out.partial"));
        EXPECT_FALSE(fs::exists(demo / "out"));
    }
}

// The progress line as a terminal shows it: what is left on screen after each redraw.
std::string Screen(const std::string& written) {
    std::string line, last;
    size_t cursor = 0;
    for (char c : written) {
        if (c == '\r') {
            cursor = 0;
        } else if (c == '\n') {
            last = line, line.clear(), cursor = 0;
        } else {
            if (cursor < line.size()) line[cursor] = c;
            else line += c;
            ++cursor;
        }
    }
    // After a final newline the current line is empty, and the line finished last is returned
    // instead. Earlier lines are not kept.
    std::string screen = line.empty() ? last : line;
    while (!screen.empty() && screen.back() == ' ') screen.pop_back();  // blanks show nothing
    return screen;
}

TEST(ProgressLine, ComparesThenCountsBytesOnACleanLine) {
    std::FILE* stream = std::tmpfile();
    ASSERT_NE(stream, nullptr);
    // Returns all that has been written so far. Flushing first makes ftell count the buffered text
    // too, and the position must be at the end of the file on entry for that count to be its full
    // length.
    auto shown = [stream] {
        std::fflush(stream);
        std::string text(static_cast<size_t>(std::ftell(stream)), '\0');
        std::rewind(stream);
        text.resize(std::fread(text.data(), 1, text.size(), stream));
        // Goes back to the end so that the next redraw is added after the old ones and does not
        // overwrite them. C also requires a positioning call between reading a stream and writing
        // to it.
        std::fseek(stream, 0, SEEK_END);
        return text;
    };
    {
        // The line can redraw itself between calls, so the inner block ends its life before the
        // stream is closed.
        ProgressLine progress(stream, true);
        progress.Comparing(0, 3168);
        EXPECT_EQ(Screen(shown()), "comparing 0/3168 files with the discs");
        progress.Comparing(3168, 3168);
        EXPECT_EQ(Screen(shown()), "comparing 3168/3168 files with the discs");
        // The clock starts with the first PAD file: no estimate yet, however long comparing took.
        progress.Building(0, 2, 0, 300 << 20, "a_very_long_file_name.mrf");
        std::this_thread::sleep_for(std::chrono::milliseconds(1200));  // the line moves by itself
        const std::string early = Screen(shown());
        // With no bytes done there is no speed to reckon with, so the time left shows as dashes.
        // 300 << 20 bytes print as 300.0 MB, one MB being 1 << 20. The name loses its last letter
        // to keep the line at 79 characters: on a terminal 80 columns wide a longer line could
        // wrap, and a carriage return would not reach its start.
        EXPECT_EQ(early, "0/2 files  0 bytes of 300.0 MB  0 bytes/s  --:-- left  a_very_long_file_name.mr");
        progress.Message("mendlet-pack: warning: something");
        progress.Building(2, 2, 300 << 20, 300 << 20, "b");
        const std::string end = Screen(shown());
        // The speed and the time left depend on the clock, so the checks cover the start and the
        // end of the line and skip the middle.
        EXPECT_NE(end.find("2/2 files  300.0 MB of 300.0 MB"), std::string::npos) << end;
        EXPECT_EQ(end.find("long"), std::string::npos) << end;  // nothing left of the longer line
        EXPECT_EQ(end.back(), 'b');
        // Looked for in the raw bytes, because Screen gives back just the last line. The carriage
        // return in front puts the message at the start of the row that the progress line was
        // using.
        EXPECT_NE(shown().find("\rmendlet-pack: warning: something\n"), std::string::npos);
    }
    std::fclose(stream);
}

TEST(ProgressLine, SaysNothingOffATerminalButMessages) {
    std::FILE* stream = std::tmpfile();
    ASSERT_NE(stream, nullptr);
    {
        // With false the stream counts as no terminal: redraws in a log file would pile up, so
        // both progress calls must write nothing.
        ProgressLine progress(stream, false);
        progress.Comparing(0, 5);
        progress.Building(1, 2, 10, 20, "x");
        progress.Message("mendlet-pack: warning: w");
    }
    // Also writes out what is still buffered, as is needed before a stream that was written to can
    // be read.
    std::rewind(stream);
    // Filled with zeros and read one byte short, so the text is terminated however much the file
    // holds.
    char text[64] = {};
    std::fread(text, 1, sizeof text - 1, stream);
    // The whole content is compared, so even a stray carriage return or blank, from a progress
    // call or from the end of the object, would fail.
    EXPECT_STREQ(text, "mendlet-pack: warning: w\n");
    std::fclose(stream);
}

}  // namespace
}  // namespace mendlet::pack
