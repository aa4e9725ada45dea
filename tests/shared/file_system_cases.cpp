/*
 * Runs a table of file system operations against a world of folders and files, and compares each
 * error code, and often what is left on disk, with what is expected. A row arranges the world,
 * acts, and may check afterwards; RunFileSystemCase keeps that order and lets go of the world's
 * files between act and check. The world owns the open files and the folder holds, so what an
 * arrange step opened or held is still in force during the act. Many rows share one small layout:
 * a Game folder to work in, and an Outside folder whose read-only file must stay as it is
 * whichever link or second name leads to it.
 */
#include "shared/file_system_cases.h"

#include <gtest/gtest.h>

namespace mendlet::test {

// Folders in names may take files; those in above are held without that right. The hold is stored
// in the world, since dropping the returned object would end it at once. A refused hold is a fatal
// failure, which keeps RunFileSystemCase from going on to the act.
void FileSystemWorld::Hold(const std::vector<std::string>& names, const std::vector<std::string>& above) {
    FoldersToHold folders;
    for (const std::string& name : above) folders.above.push_back(Path(name));
    for (const std::string& name : names) folders.game.push_back(Path(name));
    std::string refused;
    auto hold = Os().HoldFolders(folders, refused);
    ASSERT_NE(hold, nullptr) << "cannot hold " << refused << ": error " << Os().LastError();
    holds_.push_back(std::move(hold));
}

// Takes over the stream so that its handle, and with it the share mode, outlasts the arrange step.
// An open that failed arrives as null and stops the row before its act.
void FileSystemWorld::KeepOpen(std::unique_ptr<FileStream> file) {
    ASSERT_NE(file, nullptr) << "error " << Os().LastError();
    files_.push_back(std::move(file));
}

// Creates the file, writes its bytes and leaves it open. The returned pointer is only borrowed:
// files_ owns the file, so the pointer is good only as long as the entry there. EXPECT is used
// because gtest's fatal assertions need a function that returns void, hence the separate test for
// null. Empty bytes are fine, as zero bytes put then equals the size.
NewHeldFile* FileSystemWorld::KeepNew(const std::string& name, const std::string& bytes) {
    std::unique_ptr<NewHeldFile> file = Os().CreateHeldFile(Path(name));
    EXPECT_NE(file, nullptr) << "cannot create " << name << ": error " << Os().LastError();
    if (!file) return nullptr;
    uint32_t put = 0;
    EXPECT_TRUE(file->Write(bytes.data(), static_cast<uint32_t>(bytes.size()), put) && put == bytes.size());
    newest_ = file.get();
    files_.push_back(std::move(file));
    return newest_;
}

// The act of a row must be set, while arrange and check may be null. A wrong error code is not
// fatal, so the check still runs and shows what the operation did to the files.
void RunFileSystemCase(const FileSystemCase& row, FileSystemWorld& world) {
    if (row.arrange) row.arrange(world);
    // A skip or a fatal assertion returns only from the function it stands in. Without this test
    // the act would run in a world that is half arranged.
    if (::testing::Test::IsSkipped() || ::testing::Test::HasFatalFailure()) return;
    const uint32_t got = row.act(world);
    EXPECT_EQ(got, row.expected) << "error " << got << " (" << world.Os().ErrorText(got) << "), expected "
                                 << row.expected << " (" << world.Os().ErrorText(row.expected) << ")";
    // A new file that took no place goes when it is closed, so the checks can look for it only
    // after this. Folder holds must outlast the call, because some checks create further files in
    // a held folder.
    world.LetGo();
    if (row.check) row.check(world);
}

namespace {

using World = FileSystemWorld;

// Error codes the logic itself never tells apart, as Windows numbers them.
constexpr uint32_t kErrorPathNotFound = 3;
// Making a folder that exists gives this code, whereas a held create over an existing name gives
// kErrorFileExists.
constexpr uint32_t kErrorAlreadyExists = 183;
constexpr uint32_t kErrorDirectory = 267;  // ERROR_DIRECTORY: not a folder

// The error of an operation's result, read at once, before anything else can change it.
uint32_t Outcome(World& w, bool ok) { return ok ? kErrorNone : w.Os().LastError(); }
// The stream passed in is usually a temporary that lives to the end of the caller's full
// expression, so the error is read before its handle closes.
uint32_t Opened(World& w, const std::unique_ptr<FileStream>& file) { return Outcome(w, file != nullptr); }

// The game's folder with one game file, and a precious read-only file of someone else's
// beside it that nothing must ever reach.
void GameAndOutside(World& w) {
    // Nothing is held or open after this. Rows that need a hold or an open handle add it
    // themselves, which lets them set attributes or make links first.
    w.MakeFolder("Game");
    w.PutFile("Game\\a.dll", "old");
    w.MakeFolder("Outside");
    w.PutFile("Outside\\precious", "theirs");
    // Read-only gives the checks a second thing to watch: an operation that cleared attributes
    // through a link would show even if the bytes stayed the same.
    w.SetAttributes("Outside\\precious", kAttrReadOnly);
}

// Game\a.dll held open by another program.
void HeldElsewhere(World& w) {
    // The file must exist before it can be held, and once it is held without sharing its
    // attributes are best left alone; a row that needs both sets them first.
    GameAndOutside(w);
    w.HoldElsewhere("Game\\a.dll");
}

// Game\a.dll open for reading, sharing reading, by the program itself.
void ReadByUs(World& w) {
    GameAndOutside(w);
    w.KeepOpen(w.Os().OpenRead(w.Path("Game\\a.dll"), ShareMode::Read));
}

// Game is not held here, so rows for the plain operations can use this as it is, and rows for the
// held ones add the hold.
void ReadOnlyGameFile(World& w) {
    GameAndOutside(w);
    w.SetAttributes("Game\\a.dll", kAttrReadOnly);
}

// Game\hard another name of Outside\precious, Game held.
void HardLinkToOutside(World& w) {
    GameAndOutside(w);
    // The skip leaves this function before Game is held; RunFileSystemCase then sees it and does
    // not act.
    if (!w.MakeHardLink("Game\\hard", "Outside\\precious")) GTEST_SKIP() << "this system makes no hard links";
    w.Hold({"Game"});
}

// Game\link a symbolic link to Outside\precious, Game held.
void FileLinkToOutside(World& w) {
    GameAndOutside(w);
    if (!w.MakeFileLink("Game\\link", "Outside\\precious")) GTEST_SKIP() << "this system makes no symbolic links";
    w.Hold({"Game"});
}

// Game\Bin, not held, swapped for a link to Outside.
void BinSwappedForALink(World& w) {
    GameAndOutside(w);
    w.MakeFolder("Game\\Bin");
    // Refused and Unsupported both skip: the rows built on this need a real link in the place of
    // Bin.
    if (w.SwapFolderForLink("Game\\Bin", "Outside") != Made::Done)
        GTEST_SKIP() << "this system makes no folder links";
}

// Compares the bytes only, not attributes or times. The name goes into the message, as one check
// may call this for several files.
void Unchanged(World& w, const std::string& name, const std::string& bytes) {
    EXPECT_EQ(w.Bytes(name), bytes) << name;
}

void PreciousUntouched(World& w) {
    Unchanged(w, "Outside\\precious", "theirs");
    EXPECT_EQ(w.Os().AttributesOf(w.Path("Outside\\precious")) & kAttrReadOnly, kAttrReadOnly);
    // The create rows use the name "new", so a file made through a link into Outside, or there
    // directly, would turn up here.
    EXPECT_FALSE(w.Exists("Outside\\new"));
}

// The file is closed again on return. It took no place, so even a create that succeeds leaves
// nothing behind.
uint32_t CreateHeld(World& w, const std::string& name) { return Opened(w, w.Os().CreateHeldFile(w.Path(name))); }

// Game held, and the program's new copy of Game\a.dll written beside it, still open.
NewHeldFile* NewCopy(World& w) {
    // A row may have held Game already; holding it a second time must work too. The copy stays
    // open in the world, where the act finds it again through Newest.
    w.Hold({"Game"});
    return w.KeepNew("Game\\a.mendlet-new", "new");
}

// The row's new copy takes the place of a name in Game: kErrorNone or the error.
uint32_t TakesPlaceOf(World& w, NewHeldFile* file, const std::string& name) {
    // No row that takes a place expects kErrorFileNotFound, so a copy that could not be made fails
    // the row instead of being called through null.
    if (!file) return kErrorFileNotFound;
    return Outcome(w, file->TakePlaceOf(w.Path(name)));
}

// The new copy's name is gone, its bytes in the game file's place.
void TookThePlace(World& w) {
    // This runs after the copy was let go, so it also shows that a file that took a place outlives
    // its handle.
    Unchanged(w, "Game\\a.dll", "new");
    EXPECT_FALSE(w.Exists("Game\\a.mendlet-new"));
}

// A change refused: the game file as it was, the new copy gone once let go, nothing elsewhere.
void NothingChanged(World& w) {
    // The two names looked for in Outside are those a rename or a new copy would have there had it
    // gone through a link.
    Unchanged(w, "Game\\a.dll", "old");
    EXPECT_FALSE(w.Exists("Game\\a.mendlet-new"));
    EXPECT_FALSE(w.Exists("Outside\\a.dll"));
    EXPECT_FALSE(w.Exists("Outside\\a.mendlet-new"));
    PreciousUntouched(w);
}

// The game folder made a link to Outside while held; skipped where the system cannot.
void GameTurnedIntoALink(World& w) {
    // The system may refuse because Game holds files, which is no fault of the code under test, so
    // that skips the row as well.
    const Made made = w.TurnFolderIntoLink("Game", "Outside");
    if (made == Made::Unsupported) GTEST_SKIP() << "this system cannot make a folder a link in place (Wine 8: error 50)";
    if (made == Made::Refused) GTEST_SKIP() << "this system makes only an empty folder a link in place";
}

}  // namespace

// The table is built on the first call and lives until the program ends, so references to its rows
// stay good. A row gives its name, the arrange step, the act, the error code expected and the
// check, where nullptr means that the code alone is judged.
const std::vector<FileSystemCase>& FileSystemCases() {
    static const std::vector<FileSystemCase> cases = {
        // --- A file another program holds open with no sharing ---
        {"SharedReadOfAFileHeldElsewhere", HeldElsewhere,
         [](World& w) { return Opened(w, w.Os().OpenRead(w.Path("Game\\a.dll"), ShareMode::Read)); },
         kErrorSharingViolation, nullptr},
        {"ExclusiveReadOfAFileHeldElsewhere", HeldElsewhere,
         [](World& w) { return Opened(w, w.Os().OpenRead(w.Path("Game\\a.dll"), ShareMode::None)); },
         kErrorSharingViolation, nullptr},
        {"ProbeOfAFileHeldElsewhere", HeldElsewhere,
         [](World& w) { return w.Os().ProbeExclusive(w.Path("Game\\a.dll")); }, kErrorSharingViolation, nullptr},
        {"CreateAlwaysOverAFileHeldElsewhere", HeldElsewhere,
         [](World& w) { return Opened(w, w.Os().CreateAlways(w.Path("Game\\a.dll"))); }, kErrorSharingViolation,
         [](World& w) { Unchanged(w, "Game\\a.dll", "old"); }},
        {"RemoveOfAFileHeldElsewhere", HeldElsewhere,
         [](World& w) { return Outcome(w, w.Os().RemoveFile(w.Path("Game\\a.dll"))); }, kErrorSharingViolation,
         [](World& w) { Unchanged(w, "Game\\a.dll", "old"); }},
        // Windows refuses to rename over a file that is open: access denied, not in use.
{"TakingThePlaceOfAFileHeldElsewhere",
         [](World& w) {
             // The hold on Game succeeds although a file in it is open elsewhere. Only the rename
             // over that file is refused.
             HeldElsewhere(w);
             NewCopy(w);
         },
         [](World& w) { return TakesPlaceOf(w, w.Newest(), "Game\\a.dll"); }, kErrorAccessDenied, NothingChanged},
        {"HeldRemoveOfAFileHeldElsewhere",
         [](World& w) {
             // Without the hold the answer would be kErrorLinkRefused, and the sharing violation
             // would never be reached.
             HeldElsewhere(w);
             w.Hold({"Game"});
         },
         [](World& w) { return Outcome(w, w.Os().RemoveHeldFile(w.Path("Game\\a.dll"))); }, kErrorSharingViolation,
         [](World& w) { Unchanged(w, "Game\\a.dll", "old"); }},
        // Attributes and times take no part in sharing.
        {"ClearingAFileHeldElsewhere",
         [](World& w) {
             // The attributes are set before the other program opens the file, so this starts from
             // GameAndOutside and not from HeldElsewhere.
             GameAndOutside(w);
             w.SetAttributes("Game\\a.dll", kAttrReadOnly | kAttrHidden);
             w.HoldElsewhere("Game\\a.dll");
             w.Hold({"Game"});
         },
         [](World& w) { return Outcome(w, w.Os().ClearHeldFileAttributes(w.Path("Game\\a.dll"))); }, kErrorNone,
         [](World& w) {
             // Only these two bits are masked out, as the system may set others on the file by
             // itself.
             EXPECT_EQ(w.Os().AttributesOf(w.Path("Game\\a.dll")) & (kAttrReadOnly | kAttrHidden), 0u);
         }},
        {"StampingAFileHeldElsewhere",
         [](World& w) {
             HeldElsewhere(w);
             w.Hold({"Game"});
         },
         [](World& w) {
             // A DOS date holds the years since 1980 from bit 9, the month from bit 5 and the day
             // below: 23 << 9, 7 << 5 and 19 make 0x2EF3.
             const uint32_t date = ((2003 - 1980) << 9) | (7 << 5) | 19;
             // Hours start at bit 11 and minutes at bit 5. Seconds are halved to fit five bits, so
             // 58 is kept as 29 and the word is 0x74BD. With the date in the upper half the whole
             // value is 0x2EF374BD.
             const uint32_t time = (14 << 11) | (37 << 5) | (58 / 2);
             return Outcome(w, w.Os().StampHeldFile(w.Path("Game\\a.dll"), date << 16 | time));
         },
         kErrorNone, nullptr},
        {"ProbeOfAFreeFile", GameAndOutside, [](World& w) { return w.Os().ProbeExclusive(w.Path("Game\\a.dll")); },
         kErrorNone, nullptr},
        {"ProbeOfAMissingFile", GameAndOutside,
         [](World& w) { return w.Os().ProbeExclusive(w.Path("Game\\gone.dll")); }, kErrorFileNotFound, nullptr},

        // --- Our own handles: the share mode asked for is what others meet ---
        {"SharedReadBesideASharedRead", ReadByUs,
         [](World& w) { return Opened(w, w.Os().OpenRead(w.Path("Game\\a.dll"), ShareMode::Read)); }, kErrorNone,
         nullptr},
        {"ExclusiveReadBesideASharedRead", ReadByUs,
         [](World& w) { return Opened(w, w.Os().OpenRead(w.Path("Game\\a.dll"), ShareMode::None)); },
         kErrorSharingViolation, nullptr},
        {"SharedReadBesideAnExclusiveRead",
         [](World& w) {
             GameAndOutside(w);
             // Here the handle opened first refuses to share, and in the row before it is the
             // second one. Both orders must end in the same violation.
             w.KeepOpen(w.Os().OpenRead(w.Path("Game\\a.dll"), ShareMode::None));
         },
         [](World& w) { return Opened(w, w.Os().OpenRead(w.Path("Game\\a.dll"), ShareMode::Read)); },
         kErrorSharingViolation, nullptr},
        {"CreateAlwaysBesideASharedRead", ReadByUs,
         [](World& w) { return Opened(w, w.Os().CreateAlways(w.Path("Game\\a.dll"))); }, kErrorSharingViolation,
         [](World& w) { Unchanged(w, "Game\\a.dll", "old"); }},
        // A file of ours that is open cannot go, nor be moved, nor moved over.
        {"ProbeOfAFileWeRead", ReadByUs, [](World& w) { return w.Os().ProbeExclusive(w.Path("Game\\a.dll")); },
         kErrorSharingViolation, nullptr},
        {"RemoveOfAFileWeRead", ReadByUs,
         [](World& w) { return Outcome(w, w.Os().RemoveFile(w.Path("Game\\a.dll"))); }, kErrorSharingViolation,
         [](World& w) { Unchanged(w, "Game\\a.dll", "old"); }},
        {"HeldRemoveOfAFileWeRead",
         [](World& w) {
             // The stream shares reading only, and a removal needs delete access, so our own
             // reader blocks it just as another program would.
             ReadByUs(w);
             w.Hold({"Game"});
         },
         [](World& w) { return Outcome(w, w.Os().RemoveHeldFile(w.Path("Game\\a.dll"))); }, kErrorSharingViolation,
         [](World& w) { Unchanged(w, "Game\\a.dll", "old"); }},
{"TakingThePlaceOfAFileWeRead",
         [](World& w) {
             // The same refusal as for a file held by another program: a rename over an open file
             // gives access denied, while a removal gives a sharing violation.
             ReadByUs(w);
             NewCopy(w);
         },
         [](World& w) { return TakesPlaceOf(w, w.Newest(), "Game\\a.dll"); }, kErrorAccessDenied, NothingChanged},
        // The way the program replaces a game file: only once its new copy is closed.
// The way the program replaces a game file: its new copy, still open, renamed through its own
        // handle into the held folder.
        {"TakingThePlaceWhileStillOpen",
         [](World& w) {
             // Nobody has the old file open here, and the copy's own open handle must not stand in
             // the way of its rename.
             GameAndOutside(w);
             NewCopy(w);
         },
         [](World& w) { return TakesPlaceOf(w, w.Newest(), "Game\\a.dll"); }, kErrorNone, TookThePlace},
{"TakingThePlaceAfterTheReadEnded",
         [](World& w) {
             GameAndOutside(w);
             // The stream is dropped at once, which closes the handle. An exclusive read that has
             // ended must leave nothing behind that blocks the later rename.
             w.Os().OpenRead(w.Path("Game\\a.dll"), ShareMode::None).reset();
             NewCopy(w);
         },
         [](World& w) { return TakesPlaceOf(w, w.Newest(), "Game\\a.dll"); }, kErrorNone, TookThePlace},
        {"NewFileGoesUnlessItTookAPlace",
         [](World& w) {
             // The act does nothing. What is tested is the letting go that follows it: the copy
             // never took a place, so its name must vanish while the old file stays.
             GameAndOutside(w);
             NewCopy(w);
         },
         [](World&) { return kErrorNone; }, kErrorNone, NothingChanged},
        // --- Read-only files ---
{"TakingThePlaceOfAReadOnlyFile",
         [](World& w) {
             // Whether a read-only file may be replaced and whether it may be opened for writing
             // are asked as two separate rules, as a system can keep one without the other.
             if (!w.Keeps(ReadOnlyRule::NoReplacing))
                 GTEST_SKIP() << "this system replaces read-only files (Wine 8)";
             ReadOnlyGameFile(w);
             NewCopy(w);
         },
         [](World& w) { return TakesPlaceOf(w, w.Newest(), "Game\\a.dll"); }, kErrorAccessDenied, NothingChanged},
        // Only the name moved over counts: the file moved keeps its own attributes.
        {"RemoveOfAReadOnlyFile", ReadOnlyGameFile,
         [](World& w) { return Outcome(w, w.Os().RemoveFile(w.Path("Game\\a.dll"))); }, kErrorAccessDenied,
         [](World& w) { Unchanged(w, "Game\\a.dll", "old"); }},
        {"CreateAlwaysOverAReadOnlyFile",
         [](World& w) {
             // The skip comes before anything is arranged, and the return it contains leaves the
             // lambda, so no file is made on a system without this rule.
             if (!w.Keeps(ReadOnlyRule::NoWriting))
                 GTEST_SKIP() << "this system opens read-only files for writing (Wine here, as root)";
             ReadOnlyGameFile(w);
         },
         [](World& w) { return Opened(w, w.Os().CreateAlways(w.Path("Game\\a.dll"))); }, kErrorAccessDenied,
         [](World& w) { Unchanged(w, "Game\\a.dll", "old"); }},
        {"HeldRemoveOfAReadOnlyFile",
         [](World& w) {
             // RemoveFile is refused on the same file with access denied. The held removal has to
             // cope with the read-only attribute by itself.
             ReadOnlyGameFile(w);
             w.Hold({"Game"});
         },
         [](World& w) { return Outcome(w, w.Os().RemoveHeldFile(w.Path("Game\\a.dll"))); }, kErrorNone,
         [](World& w) { EXPECT_FALSE(w.Exists("Game\\a.dll")); }},
        {"ClearingAReadOnlyHiddenFile",
         [](World& w) {
             GameAndOutside(w);
             w.SetAttributes("Game\\a.dll", kAttrReadOnly | kAttrHidden);
             w.Hold({"Game"});
         },
         [](World& w) { return Outcome(w, w.Os().ClearHeldFileAttributes(w.Path("Game\\a.dll"))); }, kErrorNone,
         [](World& w) {
             EXPECT_EQ(w.Os().AttributesOf(w.Path("Game\\a.dll")) & (kAttrReadOnly | kAttrHidden), 0u);
             // Clearing must touch the attributes only, so the bytes are compared too.
             Unchanged(w, "Game\\a.dll", "old");
         }},

        // --- Files only in held folders ---
        {"HeldCreateInAHeldFolder",
         [](World& w) {
             GameAndOutside(w);
             w.Hold({"Game"});
         },
         [](World& w) { return CreateHeld(w, "Game\\new"); }, kErrorNone,
         // Closed without taking a place: it goes.
         [](World& w) { EXPECT_FALSE(w.Exists("Game\\new")); }},
        {"HeldCreateOverAFile",
         [](World& w) {
             // A held create makes new files only. An existing name is an error and its bytes
             // stay, unlike CreateAlways, which is meant to write over a file.
             GameAndOutside(w);
             w.Hold({"Game"});
         },
         [](World& w) { return CreateHeld(w, "Game\\a.dll"); }, kErrorFileExists,
         [](World& w) { Unchanged(w, "Game\\a.dll", "old"); }},
        {"HeldCreateOverAFolder",
         [](World& w) {
             GameAndOutside(w);
             // A folder of that name must give the same error as a file of that name.
             w.MakeFolder("Game\\Bin");
             w.Hold({"Game"});
         },
         [](World& w) { return CreateHeld(w, "Game\\Bin"); }, kErrorFileExists, nullptr},
        {"HeldCreateInAFolderNotHeld",
         [](World& w) {
             // Outside is an ordinary folder and no link, yet the code is the same:
             // kErrorLinkRefused stands for any folder that is not held for files.
             GameAndOutside(w);
             w.Hold({"Game"});
         },
         [](World& w) { return CreateHeld(w, "Outside\\new"); }, kErrorLinkRefused, PreciousUntouched},
        {"HeldCreateWithNothingHeld", GameAndOutside, [](World& w) { return CreateHeld(w, "Game\\new"); },
         kErrorLinkRefused, [](World& w) { EXPECT_FALSE(w.Exists("Game\\new")); }},
        {"HeldCreateInAMissingFolder",
         [](World& w) {
             // Holding Game does not cover what lies below it. The folder that directly contains
             // the file must be held, so a missing one is refused before it is found missing.
             GameAndOutside(w);
             w.Hold({"Game"});
         },
         [](World& w) { return CreateHeld(w, "Game\\Gone\\new"); }, kErrorLinkRefused, nullptr},
        {"HeldCreateAfterTheHoldEnded",
         [](World& w) {
             GameAndOutside(w);
             std::string refused;
             // The returned hold is dropped at once, so Game was held for a moment and is free
             // again when the act runs.
             w.Os().HoldFolders({{}, {w.Path("Game")}}, refused).reset();
         },
         [](World& w) { return CreateHeld(w, "Game\\new"); }, kErrorLinkRefused,
         [](World& w) { EXPECT_FALSE(w.Exists("Game\\new")); }},
        {"HeldCreateWhileASecondHoldRemains",
         [](World& w) {
             GameAndOutside(w);
             w.Hold({"Game"});
             std::string refused;
             // Game is now held twice and only this second hold ends. The folder must count as
             // held until the last hold on it is gone.
             w.Os().HoldFolders({{}, {w.Path("Game")}}, refused).reset();
         },
         [](World& w) { return CreateHeld(w, "Game\\new"); }, kErrorNone, nullptr},
        {"HeldRemoveInAFolderNotHeld",
         [](World& w) {
             // The file aimed at is read-only, so the check would notice an operation that cleared
             // the attribute first and refused only afterwards.
             GameAndOutside(w);
             w.Hold({"Game"});
         },
         [](World& w) { return Outcome(w, w.Os().RemoveHeldFile(w.Path("Outside\\precious"))); },
         kErrorLinkRefused, PreciousUntouched},
        {"HeldRemoveOfAMissingFile",
         [](World& w) {
             // Since Game is held, the answer is about the file itself: not found, and not a
             // refused folder.
             GameAndOutside(w);
             w.Hold({"Game"});
         },
         [](World& w) { return Outcome(w, w.Os().RemoveHeldFile(w.Path("Game\\gone.dll"))); }, kErrorFileNotFound,
         nullptr},

        // Only the game's own folders take files: those above it are held so that they stay put.
        {"HeldCreateInAFolderAbove",
         [](World& w) {
             GameAndOutside(w);
             w.MakeFolder("Game\\Bin");
             // Game is held only as a folder above, so it stays put but takes no files, although
             // Bin inside it does.
             w.Hold({"Game\\Bin"}, {"Game"});
         },
         [](World& w) { return CreateHeld(w, "Game\\new"); }, kErrorLinkRefused,
         [](World& w) { EXPECT_FALSE(w.Exists("Game\\new")); }},
        {"HeldRemoveInAFolderAbove",
         [](World& w) {
             GameAndOutside(w);
             w.MakeFolder("Game\\Bin");
             // The file to remove lies directly in Game, so the hold on Bin does not help.
             w.Hold({"Game\\Bin"}, {"Game"});
         },
         [](World& w) { return Outcome(w, w.Os().RemoveHeldFile(w.Path("Game\\a.dll"))); }, kErrorLinkRefused,
         [](World& w) { Unchanged(w, "Game\\a.dll", "old"); }},

        // --- A second name of someone else's file ---
        {"ClearingAHardLink", HardLinkToOutside,
         [](World& w) { return Outcome(w, w.Os().ClearHeldFileAttributes(w.Path("Game\\hard"))); },
         kErrorLinkRefused, PreciousUntouched},
        {"HeldRemoveOfAReadOnlyHardLink", HardLinkToOutside,
         [](World& w) { return Outcome(w, w.Os().RemoveHeldFile(w.Path("Game\\hard"))); }, kErrorLinkRefused,
         [](World& w) {
             PreciousUntouched(w);
             // The refusal must come before the name is taken away, so the second name is still
             // there.
             EXPECT_TRUE(w.Exists("Game\\hard"));
         }},
        // A writable one needs no clearing: only the name in the held folder goes.
        {"HeldRemoveOfAWritableHardLink",
         [](World& w) {
             GameAndOutside(w);
             w.PutFile("Outside\\shared", "both");
             // The target here is writable, unlike in HardLinkToOutside, which is why the layout
             // is built by hand.
             if (!w.MakeHardLink("Game\\hard", "Outside\\shared")) GTEST_SKIP() << "this system makes no hard links";
             w.Hold({"Game"});
         },
         [](World& w) { return Outcome(w, w.Os().RemoveHeldFile(w.Path("Game\\hard"))); }, kErrorNone,
         [](World& w) {
             EXPECT_FALSE(w.Exists("Game\\hard"));
             // Removing one name of a file leaves its data alone as long as another name remains.
             Unchanged(w, "Outside\\shared", "both");
         }},

        {"StampingAHardLink", HardLinkToOutside,
         [](World& w) {
             // Only the date half is filled; the time half stays zero, which is midnight.
             const uint32_t date = ((2003 - 1980) << 9) | (7 << 5) | 19;
             return Outcome(w, w.Os().StampHeldFile(w.Path("Game\\hard"), date << 16));
         },
         kErrorLinkRefused, PreciousUntouched},

        // --- Symbolic links to a file: refused or acted on themselves, never followed ---
        {"ClearingAFileLink", FileLinkToOutside,
         [](World& w) { return Outcome(w, w.Os().ClearHeldFileAttributes(w.Path("Game\\link"))); },
         kErrorLinkRefused, PreciousUntouched},
        {"HeldRemoveOfAFileLink", FileLinkToOutside,
         [](World& w) { return Outcome(w, w.Os().RemoveHeldFile(w.Path("Game\\link"))); }, kErrorLinkRefused,
         PreciousUntouched},
        {"HeldCreateOverAFileLink", FileLinkToOutside, [](World& w) { return CreateHeld(w, "Game\\link"); },
         kErrorFileExists, PreciousUntouched},
{"TakingThePlaceOfAFileLink",
         [](World& w) {
             // If no link can be made, the skip returns only from this call and NewCopy still
             // runs. RunFileSystemCase stops before the act all the same.
             FileLinkToOutside(w);
             NewCopy(w);
         },
         [](World& w) { return TakesPlaceOf(w, w.Newest(), "Game\\link"); }, kErrorNone,
         [](World& w) {
             PreciousUntouched(w);
             Unchanged(w, "Game\\link", "new");
             // The rename replaced the link itself, so the name now belongs to a plain file and
             // the reparse bit is gone.
             EXPECT_EQ(w.Os().AttributesOf(w.Path("Game\\link")) & kAttrReparsePoint, 0u);
         }},
        // --- Held folders, and folders swapped for links ---
        {"HeldFolderIsNotSwapped",
         [](World& w) {
             GameAndOutside(w);
             w.Hold({"Game"});
         },
         [](World& w) {
             // Another user's attempt; refused as Windows refuses a rename of an open folder.
             const Made made = w.SwapFolderForLink("Game", "Outside");
             // Only a refusal gives the expected code. A swap that succeeded, or one the system
             // does not support, becomes kErrorNone and fails the row.
             return made == Made::Refused ? kErrorAccessDenied : kErrorNone;
         },
         kErrorAccessDenied,
         [](World& w) {
             // This works only while Game is still held. The file stays open in the world, so it
             // still exists when the next line looks for it.
             ASSERT_NE(w.KeepNew("Game\\new", ""), nullptr);
             EXPECT_TRUE(w.Exists("Game\\new"));
             EXPECT_FALSE(w.Exists("Outside\\new"));
             PreciousUntouched(w);
         }},
        {"HeldFolderBelowIsNotSwapped",
         [](World& w) {
             GameAndOutside(w);
             w.MakeFolder("Game\\Bin");
             // Both folders are held, as the hold on Game alone would not let Bin take files.
             w.Hold({"Game", "Game\\Bin"});
         },
         [](World& w) {
             const Made made = w.SwapFolderForLink("Game\\Bin", "Outside");
             return made == Made::Refused ? kErrorAccessDenied : kErrorNone;
         },
         kErrorAccessDenied,
         [](World& w) {
             // After the failed swap Bin must still be the held folder: a create through it
             // succeeds and nothing reaches Outside.
             EXPECT_EQ(CreateHeld(w, "Game\\Bin\\new"), kErrorNone);
             PreciousUntouched(w);
         }},
        {"HoldOfAFolderSwappedForALink", BinSwappedForALink,
         [](World& w) {
             std::string refused;
             auto hold = w.Os().HoldFolders({{}, {w.Path("Game"), w.Path("Game\\Bin")}}, refused);
             // The error is read before the comparison below, whose calls could change it.
             const uint32_t error = Outcome(w, hold != nullptr);
             // One folder that is refused makes the whole call fail, and refused must name that
             // folder and not Game, which was fine. After a success it must be empty.
             EXPECT_EQ(refused, hold ? "" : w.Path("Game\\Bin"));
             return error;
         },
         kErrorLinkRefused, nullptr},
        {"HeldCreateThroughAFolderSwappedForALink",
         [](World& w) {
             BinSwappedForALink(w);
             // Game is held and Bin, now a link, is not, so the create is refused instead of going
             // on into Outside.
             w.Hold({"Game"});
         },
         [](World& w) { return CreateHeld(w, "Game\\Bin\\new"); }, kErrorLinkRefused, PreciousUntouched},
        // A held folder cannot be renamed, but an empty one can still be made a mount point in
        // place: the handle then holds a link, and nothing goes through it.
        {"TakingThePlaceInAFolderTurnedIntoALink",
         [](World& w) {
             GameAndOutside(w);
             NewCopy(w);
             // The copy is made and Game held while it is still a real folder; only then is it
             // turned. The rename must notice the change even though it was not there when the
             // hold began.
             GameTurnedIntoALink(w);
         },
         [](World& w) { return TakesPlaceOf(w, w.Newest(), "Game\\a.dll"); }, kErrorLinkRefused, NothingChanged},
        {"HeldRemoveInAFolderTurnedIntoALink",
         [](World& w) {
             GameAndOutside(w);
             w.Hold({"Game"});
             // The same turn with no new copy open, so that the removal by itself has to find that
             // the held folder became a link.
             GameTurnedIntoALink(w);
         },
         [](World& w) { return Outcome(w, w.Os().RemoveHeldFile(w.Path("Game\\a.dll"))); }, kErrorLinkRefused,
         [](World& w) { Unchanged(w, "Game\\a.dll", "old"); }},
        // The new copy is open without delete sharing until it took its place: it cannot be
        // swapped for a link to someone else's file.
        {"NewFileIsNotSwappedForALink",
         [](World& w) {
             GameAndOutside(w);
             NewCopy(w);
         },
         [](World& w) {
             // Refused and Unsupported both pass here. Whatever the attempt did, the rename that
             // follows must still move our own copy into place.
             EXPECT_NE(w.SwapFileForLink("Game\\a.mendlet-new", "Outside\\precious"), Made::Done);
             return TakesPlaceOf(w, w.Newest(), "Game\\a.dll");
         },
         kErrorNone,
         [](World& w) {
             TookThePlace(w);
             PreciousUntouched(w);
         }},
        {"HoldOfAFile", GameAndOutside,
         [](World& w) {
             std::string refused;
             // The first folder could be held; the second entry is a file, and that alone decides
             // the result.
             return Outcome(w, w.Os().HoldFolders({{}, {w.Path("Game"), w.Path("Game\\a.dll")}}, refused) != nullptr);
         },
         kErrorDirectory, nullptr},
        {"HoldOfAMissingFolder", GameAndOutside,
         [](World& w) {
             std::string refused;
             // Only the last part of the path is missing, which gives file not found. Path not
             // found is for a missing folder in the middle, as in the row that reads
             // Game\Gone\a.dll.
             return Outcome(w, w.Os().HoldFolders({{}, {w.Path("Game"), w.Path("Game\\Gone")}}, refused) != nullptr);
         },
         kErrorFileNotFound, nullptr},

        // --- What is missing, or a folder where a file is meant ---
        {"ReadOfAMissingFile", GameAndOutside,
         [](World& w) { return Opened(w, w.Os().OpenRead(w.Path("Game\\gone.dll"), ShareMode::Read)); },
         kErrorFileNotFound, nullptr},
        {"ReadInAMissingFolder", GameAndOutside,
         [](World& w) { return Opened(w, w.Os().OpenRead(w.Path("Game\\Gone\\a.dll"), ShareMode::Read)); },
         kErrorPathNotFound, nullptr},
        {"ReadOfAFolder", GameAndOutside,
         [](World& w) { return Opened(w, w.Os().OpenRead(w.Path("Game"), ShareMode::Read)); }, kErrorAccessDenied,
         nullptr},
        {"RemoveOfAMissingFile", GameAndOutside,
         [](World& w) { return Outcome(w, w.Os().RemoveFile(w.Path("Game\\gone.dll"))); }, kErrorFileNotFound,
         nullptr},
{"TakingThePlaceOfAFolder",
         [](World& w) {
             GameAndOutside(w);
             // A file cannot be renamed over a folder, even an empty one like this. The copy then
             // goes as it does after any refused rename.
             w.MakeFolder("Game\\Bin");
             NewCopy(w);
         },
         [](World& w) { return TakesPlaceOf(w, w.Newest(), "Game\\Bin"); }, kErrorAccessDenied, NothingChanged},
        {"MakeAFolderInAMissingFolder", GameAndOutside,
         [](World& w) { return Outcome(w, w.Os().MakeDirectory(w.Path("Game\\Gone\\Bin"))); }, kErrorPathNotFound,
         nullptr},
        {"SetAttributesOfAMissingFile", GameAndOutside,
         [](World& w) { return Outcome(w, w.Os().SetAttributes(w.Path("Game\\gone.dll"), kAttrNormal)); },
         kErrorFileNotFound, nullptr},
        {"ClearingAMissingFile",
         [](World& w) {
             GameAndOutside(w);
             // The hold is needed to get as far as the missing file; without it the folder would
             // be refused first.
             w.Hold({"Game"});
         },
         [](World& w) { return Outcome(w, w.Os().ClearHeldFileAttributes(w.Path("Game\\gone.dll"))); },
         kErrorFileNotFound, nullptr},
        {"MakeAFolderThatExists", GameAndOutside,
         [](World& w) { return Outcome(w, w.Os().MakeDirectory(w.Path("Game"))); }, kErrorAlreadyExists, nullptr},
    };
    return cases;
}

}  // namespace mendlet::test
