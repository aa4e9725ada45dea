/*
 * Builds a sound medium, damages it in one chosen way and expects CheckMedium to name that damage.
 * Each test counts the problem lines as well as reading them, so a fault reported twice fails like
 * one that is missed. The first test alters a PAD file and tries DescribePad on it too; the second
 * edits the text of the hash list; the third leaves the list alone and alters the files it speaks
 * of. The two table tests build once and go back to that result before each case, so no change
 * carries over into the next.
 */
#include "pack/check.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "format/hash_list.h"
#include "pack/build.h"
#include "pack/show.h"
#include "medium_fixture.h"

namespace mendlet::pack {
namespace {

TEST_F(Medium, CheckAndShowFindADamagedPadFile) {
    Put("disc1/Bin/tamsel.exe", Random(20000, 20));
    Put("new/Bin/tamsel.exe", Random(20000, 20) + "more");
    // The same damage shows differently in the two forms. In form 1 a changed last byte still
    // yields a file, but a wrong one; in form 2 the engine itself refuses the data.
    struct Case {
        int format;
        const char* flipped;  // what check says of the last byte changed
        const char* cut;      // what show says of the file cut by two bytes
    };
    const Case cases[] = {
        {1, "differs from the new file", "damaged: the file ends inside the data"},
        {2, "the engine found it damaged", "damaged: its streams' sizes"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("form " + std::to_string(c.format));
        // The medium of the round before must go, or this round's build would meet an existing
        // output folder.
        fs::remove_all(root / "out");
        BuildOptions options = Options();
        options.PadFormat = c.format;
        std::vector<BuiltFile> built;
        std::string error;
        ASSERT_EQ(BuildMedium(options, {}, built, error), Outcome::Ok) << error;
        const fs::path pad = root / "out/data/CD_1.0/tamsel.pad";
        std::vector<std::string> lines, problems;
        EXPECT_EQ(DescribePad(pad, lines, error), Outcome::Ok);
        EXPECT_EQ(lines.at(0), "Kind:       P");

        std::string bytes = Get(pad);
        // The header takes 10 bytes and the name "tamsel.exe" 10 more, so byte 20 is the first of
        // the data. A Z there marks form 2, which shows that PadFormat was obeyed.
        EXPECT_EQ(bytes[10 + 10] == 'Z', c.format == 2);  // after the header of "tamsel.exe"
        bytes.back() ^= 1;  // a carried byte, or the extra stream's checksum
        // The unnamed stream is closed at the end of this statement, so the bytes are on disk
        // before CheckMedium opens the file.
        std::ofstream(pad, std::ios::binary) << bytes;
        EXPECT_EQ(CheckMedium(root / "out", Options().Inputs, lines, problems, error), Outcome::Mismatch);
        // One changed byte breaks two promises: the PAD file no longer makes the new file, and it
        // no longer has the hash the list gives for it.
        ASSERT_EQ(problems.size(), 2u);
        EXPECT_NE(problems[0].find(c.flipped), std::string::npos) << problems[0];
        EXPECT_EQ(problems[1], "the hash list's \"pad\" entry for data\\CD_1.0\\tamsel.pad does not match the files");

        // The cut takes away the byte flipped above, so what remains is the file as built without
        // its last two bytes, and the shortness alone is at fault.
        bytes.resize(bytes.size() - 2);
        std::ofstream(pad, std::ios::binary | std::ios::trunc) << bytes;
        EXPECT_EQ(DescribePad(pad, lines, error), Outcome::Mismatch);
        EXPECT_TRUE(lines.back().starts_with(c.cut)) << lines.back();
    }
}

// The updater trusts the hash list over the files: check must find every way it can be out of step.
TEST_F(Medium, CheckComparesTheHashListWithTheFiles) {
    // The cases find their lines in the list by these sizes: 5000 + 4 = 5004 bytes for the new
    // tamsel.exe and 7 for readme.txt. Whoever changes the content here must change the search
    // texts below.
    Put("disc1/Bin/tamsel.exe", Random(5000, 3));
    Put("new/Bin/tamsel.exe", Random(5000, 3) + "more");
    Put("new/readme.txt", "read me");
    const std::string pad = "data\\CD_1.0\\tamsel.pad";
    struct Case {
        const char* name;
        std::function<std::string(std::string)> change;  // of the list's text; "" removes the list
        std::string problem;                              // empty: check finds nothing
        std::string note = "";                            // a line check prints when it finds nothing
    };
    // Changes the first match and no other. If from is not found the text comes back as it was,
    // and for a case that expects a problem the EXPECT_NE in the loop then fails, so a search text
    // that has gone stale cannot pass unnoticed.
    const auto replace = [](std::string text, const std::string& from, const std::string& to) {
        const size_t at = text.find(from);
        return at == std::string::npos ? text : text.replace(at, from.size(), to);
    };
    // The first line that holds part.
    const auto dropLine = [](std::string text, const std::string& part) {
        const size_t found = text.find(part);
        if (found == std::string::npos) return text;
        // If part is on the first line, rfind gives npos, and npos + 1 wraps round to 0, the start
        // of the text.
        const size_t at = text.rfind('\n', found) + 1;
        // The length counts the line's own '\n', so the lines around it close up and no blank line
        // is left for the parser to meet.
        return text.erase(at, text.find('\n', at) + 1 - at);
    };
    // The last digit of the hash on the first line that starts so, the hash right after.
    const auto flipHashDigit = [](std::string text, const std::string& start) {
        // The newline in the search ties start to the beginning of a line. start must hold
        // everything before the hash, such as "game 5004 ", because the digit's place is counted
        // from its end.
        const size_t at = text.find("\n" + start);
        if (at != std::string::npos) {
            // One step passes the newline, start.size() passes the words before the hash, and 63
            // more reach the last of its 64 digits.
            char& digit = text[at + 1 + start.size() + 63];
            // Gives another valid digit whatever was there, so the list still parses and the fault
            // lies in the value, not in the form.
            digit = digit == '0' ? '1' : '0';
        }
        return text;
    };
    // The edits rely on how the lines are laid out. A "pad" line gives hash, kind, size, another
    // number, then the path and target joined by '|'; a "game" line gives size, hash and name; a
    // "same" line gives base and name.
    const Case cases[] = {
        {"as built", [](std::string t) { return t; }, ""},
        {"no list", [](std::string) { return std::string(); }, "no hash list "},
        {"damaged", [&](std::string t) { return replace(t, "mendlet-hashes 4", "mendlet-hashes 9"); }, "is damaged"},
        {"of version 2",
         [](std::string t) {
             // The list is parsed and written out again through FormatHashList instead of having
             // its number edited, unlike the case above. Should the parsing fail, the empty text
             // removes the list, and the case then fails because "no hash list" is not the problem
             // it expects.
             HashList old;
             if (!ParseHashList(t, old)) return std::string();
             old.Version = 2;
             return FormatHashList(old);
         },
         "an old hash list (version 2): it covers neither data.bin, nor the notice, nor what each PAD file does"},
        {"another version in the header", [&](std::string t) { return replace(t, "\r\nto 1.02\r\n", "\r\nto 1.03\r\n"); },
         "the hash list's header says from FIRST, language English, to 1.03; data.bin says from FIRST, language "
         "English, to 1.02"},
        {"the manifest's hash", [&](std::string t) { return flipHashDigit(t, "file "); },
         "the hash list's \"file\" entry for data.bin does not match the files"},
        {"the notice left out", [&](std::string t) { return dropLine(t, " data\\Update.txt\r\n"); },
         "the hash list has no \"file\" entry for data\\Update.txt"},
        {"a PAD file's kind", [&](std::string t) { return replace(t, " P 5004 ", " A 5004 "); },
         "the hash list's \"pad\" entry for " + pad + " says kind A, 5004 bytes, "},
        {"a PAD file's target", [&](std::string t) { return replace(t, "|tamsel.exe", "|tamsel.ex_"); },
         "for tamsel.ex_; the PAD file's header says kind P, 5004 bytes, "},
        {"a PAD file's size", [&](std::string t) { return replace(t, " P 5004 ", " P 5005 "); },
         "says kind P, 5005 bytes"},
        {"a PAD file's hash", [&](std::string t) { return flipHashDigit(t, "pad "); },
         "the hash list's \"pad\" entry for " + pad + " does not match the files"},
        {"a new file's size", [&](std::string t) { return replace(t, "new 5004 ", "new 5005 "); },
         "the hash list's \"new\" entry for " + pad + " does not match the files"},
        {"an old copy's whole hash",
         [&](std::string t) {
             // The line reads "old", size, fingerprint, whole hash. Adding 2 skips the "\r\n"; the
             // three searches then stop at the spaces after "old", after the size and after the
             // fingerprint, and the last + 1 is the first digit of the whole hash. The fingerprint
             // stays right, so check must compare both.
             const size_t at = t.find("\r\nold ") + 2;
             const size_t whole = t.find(' ', t.find(' ', t.find(' ', at) + 1) + 1) + 1;  // after size and fingerprint
             t[whole] = t[whole] == '0' ? '1' : '0';
             return t;
         },
         "the hash list's \"old\" entry for data\\CD_1.0\\tamsel.pad does not match the files"},
        {"an old copy left out", [&](std::string t) { return dropLine(t, "old "); },
         "the hash list has no \"old\" entry for " + pad},
        {"a file the medium lacks",
         [&](std::string t) { return t + "pad " + std::string(64, 'a') + " A 1 0 data\\CD_1.0\\extra.pad|extra.dll\r\n"; },
         "the hash list has a \"pad\" entry for data\\CD_1.0\\extra.pad, which the medium does not need"},
        // Players' repair trusts these: a wrong one reports a sound file damaged, or copies the
        // wrong bytes; one left out only narrows what repair does.
        {"a game file's hash", [&](std::string t) { return flipHashDigit(t, "game 5004 "); },
         "the hash list's \"game\" entry for tamsel.exe does not match the new version's file"},
        {"a game file's size", [&](std::string t) { return replace(t, "game 5004 ", "game 5005 "); },
         "the hash list's \"game\" entry for tamsel.exe does not match the new version's file"},
        {"a game file the new version lacks", [&](std::string t) { return t + "game 1 " + std::string(64, 'a') + " extra.dll\r\n"; },
         "the hash list's \"game\" entry for extra.dll names no file of the new version"},
        {"a disc said to hold a changed file", [&](std::string t) { return t + "same 1.0 TAMSEL.EXE\r\n"; },
         "the hash list's \"same\" entry of 1.0 for TAMSEL.EXE does not match the discs"},
        {"a game file left out", [&](std::string t) { return dropLine(t, "game 7 "); }, "",
         "note: readme.txt has no \"game\" entry in the hash list: players' repair does not check it"},
        {"a base check is not given", [&](std::string t) { return t + "same 1.01 readme.txt\r\n"; }, "",
         "note: the hash list's \"same\" entries of 1.01 were not checked: no --base 1.01 given"},
    };
    std::vector<BuiltFile> built;
    std::string error;
    ASSERT_EQ(BuildMedium(Options(), {}, built, error), Outcome::Ok) << error;
    const fs::path list = root / "out/data/hashes.txt";
    const std::string asBuilt = Get(list);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string text = c.change(asBuilt);
        // Removed first, so that an empty text means a medium with no list at all and not one with
        // an empty list.
        fs::remove(list);
        if (!text.empty()) std::ofstream(list, std::ios::binary) << text;
        std::vector<std::string> lines, problems;
        // Entries that are merely left out, or that concern a base not given, must not fail the
        // check. The note has to equal a whole line, while a problem below needs only to occur
        // within its line.
        if (c.problem.empty()) {
            EXPECT_EQ(CheckMedium(root / "out", Options().Inputs, lines, problems, error), Outcome::Ok)
                << (problems.empty() ? error : problems[0]);
            EXPECT_TRUE(c.note.empty() || std::find(lines.begin(), lines.end(), c.note) != lines.end()) << c.note;
            continue;
        }
        EXPECT_NE(text, asBuilt);
        EXPECT_EQ(CheckMedium(root / "out", Options().Inputs, lines, problems, error), Outcome::Mismatch);
        // Exactly one, so a wrong entry must not also be reported as missing or as one too many.
        // The assertion stops the test before problems[0] is read from an empty vector.
        ASSERT_EQ(problems.size(), 1u);
        EXPECT_NE(problems[0].find(c.problem), std::string::npos) << problems[0];
    }
}

// The signed list vouches for the control files and each PAD file's header: check must find a
// medium whose files moved away from the list, however the list itself stayed.
TEST_F(Medium, CheckFindsControlFilesAndHeadersThatLeftTheList) {
    Put("disc1/Bin/tamsel.exe", Random(5000, 3));
    Put("new/Bin/tamsel.exe", Random(5000, 3) + "more");
    const std::string padPath = "data\\CD_1.0\\tamsel.pad";
    struct Case {
        const char* name;
        std::function<void(const fs::path& medium)> change;
        std::vector<std::string> problems;  // each within one problem line, in order
    };
    const Case cases[] = {
        {"data.bin says another version",
         [&](const fs::path& m) { std::ofstream(m / "data.bin", std::ios::binary) << ComposeManifest({"FIRST", "English", "1.03"}); },
         {"the hash list's header says from FIRST, language English, to 1.02; data.bin says from FIRST, language "
          "English, to 1.03",
          "the hash list's \"file\" entry for data.bin does not match the files"}},
        {"data.bin with the same fields in other bytes",
         [&](const fs::path& m) {
             // The added line end leaves the three fields as they were, so the comparison of
             // versions has nothing to say and the hash alone gives the change away.
             std::ofstream(m / "data.bin", std::ios::binary) << ComposeManifest({"FIRST", "English", "1.02"}) + "\r\n";
         },
         {"the hash list's \"file\" entry for data.bin does not match the files"}},
        {"another notice", [&](const fs::path& m) { std::ofstream(m / "data/Update.txt", std::ios::binary) << "Other"; },
         {"the hash list's \"file\" entry for data\\Update.txt does not match the files"}},
        // Named once, by what is missing, not again by the list.
        {"no data.bin", [&](const fs::path& m) { fs::remove(m / "data.bin"); }, {"no manifest "}},
        {"no notice", [&](const fs::path& m) { fs::remove(m / "data/Update.txt"); }, {"no notice "}},
        {"a PAD file whose header gives another time",
         [&](const fs::path& m) {
             std::string bytes = Get(m / "data/CD_1.0/tamsel.pad");
             // The name starts at byte 6 and is 10 long, so byte 16 is the time's lowest. Its low
             // bits count seconds in twos, and flipping the bit worth 2 moves the time by four
             // seconds: 20 is stored as 10, becomes 8, and reads as 16.
             bytes[6 + 10] ^= 2;  // FileTime's low byte, after the name "tamsel.exe"
             std::ofstream(m / "data/CD_1.0/tamsel.pad", std::ios::binary) << bytes;
         },
         {"1.0: tamsel.pad P tamsel.exe: FileTime ",
          "the hash list's \"pad\" entry for " + padPath + " does not match the files",
          "the hash list's \"pad\" entry for " + padPath + " says kind P, 5004 bytes, "}},
    };
    std::vector<BuiltFile> built;
    std::string error;
    ASSERT_EQ(BuildMedium(Options(), {}, built, error), Outcome::Ok) << error;
    // The cases change or remove different files, so the whole tree is kept as a copy and not just
    // one file's text.
    fs::copy(root / "out", root / "as_built", fs::copy_options::recursive);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The folder is emptied before the copy because fs::copy, with no option to overwrite,
        // fails on a file that is already there.
        fs::remove_all(root / "out");
        fs::copy(root / "as_built", root / "out", fs::copy_options::recursive);
        c.change(root / "out");
        std::vector<std::string> lines, problems;
        EXPECT_EQ(CheckMedium(root / "out", Options().Inputs, lines, problems, error), Outcome::Mismatch);
        // The loop below uses one index for both vectors, so unequal lengths must end the test
        // here. Order counts as well: each expected text is sought in the problem at its own
        // place.
        ASSERT_EQ(problems.size(), c.problems.size()) << (problems.empty() ? "" : problems[0]);
        for (size_t i = 0; i < problems.size(); ++i) EXPECT_NE(problems[i].find(c.problems[i]), std::string::npos) << problems[i];
    }
}

}  // namespace
}  // namespace mendlet::pack
