#!/usr/bin/env python3
"""Tests of the scenario grammar: python3 -B scripts/e2e/test_scenario.py"""

import os
import tempfile
import unittest

import scenario as grammar
from scenario import ScenarioError, split_words


def words(line):
    return [(str(w), w.quoted) for w in split_words(line)]


class SplitWordsTest(unittest.TestCase):
    def test_words(self):
        cases = [
            ("", []),
            ("   \t ", []),
            ("# a comment", []),
            ("  # a comment after blanks", []),
            ("click Form3.Ok", [("click", False), ("Form3.Ok", False)]),
            ("a\tb  c\r", [("a", False), ("b", False), ("c", False)]),
            ("box #1", [("box", False), ("#1", False)]),
            ('record Patch ""', [("record", False), ("Patch", False), ("", True)]),
            ('"a \\r\\n\\t\\\\ \\" b"', [('a \r\n\t\\ " b', True)]),
            ('"\\x41\\x00\\xfF"', [("A\x00\xff", True)]),
            # Other backslashes stay, as in Windows paths.
            ('"data\\Update.txt"', [("data\\Update.txt", True)]),
            ('"G:\\\\\\nx"', [("G:\\\nx", True)]),
            ("'D:\\Games\\Tamsel Quorridge' x", [("D:\\Games\\Tamsel Quorridge", True), ("x", False)]),
            ("'a \"b\" c'", [('a "b" c', True)]),
            ("''", [("", True)]),
            ("E: Discs\\Disc2", [("E:", False), ("Discs\\Disc2", False)]),
            ("lines X <<END", [("lines", False), ("X", False), ("<<END", False)]),
        ]
        for line, expected in cases:
            with self.subTest(line=line):
                self.assertEqual(words(line), expected)

    def test_refused(self):
        cases = [
            ('"open', "a quote is not closed"),
            ("'open", "a quote is not closed"),
            ('"ends in \\"', "a quote is not closed"),
            ('"\\x4"', "two hex digits"),
            ('"\\xg0"', "two hex digits"),
            ('a"b"', "middle of a word"),
            ("it's", "middle of a word"),
            ('"a"b', "blank must follow"),
            ("'a''b'", "blank must follow"),
        ]
        for line, reason in cases:
            with self.subTest(line=line):
                with self.assertRaisesRegex(ScenarioError, reason):
                    split_words(line)


class ReadScenarioTest(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.worlds = os.path.join(self.dir.name, "worlds")
        os.makedirs(self.worlds)

    def tearDown(self):
        self.dir.cleanup()

    def write(self, name, text):
        path = os.path.join(self.dir.name, name)
        with open(path, "wb") as f:
            f.write(text.encode("latin-1"))
        return path

    def read(self, text):
        return grammar.read_scenario(self.write("s.scenario", text), self.worlds)

    def test_sections_includes_and_blocks(self):
        self.write("worlds/base.world", "# base\nrecord Version 1.0\r\nlines a.txt <<END\nx  y\n\n[steps]\nEND\n")
        self.write("worlds/outer.world", "include base\nmedium Update\n")
        s = self.read("[world]\n  include outer  \nfolder 'A B'\n\n[steps]\nstart\n# no step\n"
                      "host swap E: Discs\\Disc2\n[checks]\nunchanged\n")
        self.assertEqual([(l.origin, l.text) for l in s.world],
                         [("base.world:2", "record Version 1.0"), ("base.world:3", "lines a.txt <<END"),
                          ("outer.world:2", "medium Update"), ("s.scenario:3", "folder 'A B'")])
        # The block is taken as written, section names and all, each line ended by CR LF.
        self.assertEqual(s.world[1].words, ["lines", "a.txt"])
        self.assertEqual(s.world[1].block, "x  y\r\n\r\n[steps]\r\n")
        self.assertEqual([l.text for l in s.steps], ["start", "host swap E: Discs\\Disc2"])
        self.assertEqual([l.words for l in s.checks], [["unchanged"]])

    def test_errors_say_where(self):
        self.write("worlds/loop.world", "include loop\n")
        self.write("worlds/bad.world", "\n\ntext a \"open\n")
        cases = [
            ("# fine\nstart\n", "s.scenario:2: a line outside"),
            ("[world]\ninclude bad\n", "bad.world:3: a quote is not closed"),
            ("[world]\ninclude missing\n", "no file .*missing.world"),
            ("[world]\ninclude loop\n", "nest too deep"),
            ("[world]\nlines a <<END\nx\n", "s.scenario:2: no line END ends the block"),
        ]
        for text, reason in cases:
            with self.subTest(text=text):
                with self.assertRaisesRegex(ScenarioError, reason):
                    self.read(text)

    def test_steps_file_round_trip(self):
        s = self.read('[steps]\nbox "Error" text "a\\nb \\x00\\xe9" answer OK\ntext F.M <x.txt crlf\nkill\n')
        path = os.path.join(self.dir.name, "steps")
        grammar.write_steps(s.steps, path)
        back = grammar.read_steps(path)
        self.assertEqual([(l.text, [(str(w), w.quoted) for w in l.words]) for l in back],
                         [(l.text, [(str(w), w.quoted) for w in l.words]) for l in s.steps])
        self.assertEqual(back[0].words[3], "a\nb \x00\xe9")
        with open(path, "rb") as f:
            self.assertIn(b"quoted 6 a\nb \x00\xe9\n", f.read())


class EitherCheckTest(unittest.TestCase):
    """The fault scenarios' check that each game file is its old or its new version."""

    def setUp(self):
        import json
        self.dir = tempfile.TemporaryDirectory()
        self.work = self.dir.name
        self.game = os.path.join(self.work, "world", "game")
        for sub in ("world/old", "world/new", "world/game", "pfx/dosdevices"):
            os.makedirs(os.path.join(self.work, sub))
        # Drive D: of a prefix of our own is the world, as in a run.
        os.symlink(os.path.join(self.work, "world"), os.path.join(self.work, "pfx/dosdevices/d:"))
        self.prefix = os.environ.get("WINEPREFIX")
        os.environ["WINEPREFIX"] = os.path.join(self.work, "pfx")
        with open(os.path.join(self.work, "world.json"), "w") as f:
            json.dump({"medium": None, "snapshot": ["D"]}, f)
        for rel, data in (("old/a", b"old a"), ("new/a", b"new a"), ("old/same", b"same"), ("new/same", b"same"),
                          ("old/gone", b"removed by the update"), ("new/added", b"added by the update")):
            self.put(rel, data)

    def tearDown(self):
        if self.prefix is None:
            del os.environ["WINEPREFIX"]
        else:
            os.environ["WINEPREFIX"] = self.prefix
        self.dir.cleanup()

    def put(self, rel, data):
        with open(os.path.join(self.work, "world", rel), "wb") as f:
            f.write(data)

    def either(self, files):
        import check
        import contextlib
        import io
        for name in os.listdir(self.game):
            os.remove(os.path.join(self.game, name))
        for name, data in files.items():
            self.put("game/" + name, data)
        with contextlib.redirect_stdout(io.StringIO()):
            check.Checker(self.work).check_either("game", "D:\\old", "D:\\new")

    def test_whole_versions_pass(self):
        for files in ({"a": b"old a", "same": b"same", "gone": b"removed by the update"},
                      {"a": b"new a", "same": b"same", "added": b"added by the update"},
                      # A run that stopped half-way: some files old, some new, a leftover beside.
                      {"a": b"new a", "same": b"same", "gone": b"removed by the update",
                       "added": b"added by the update", "a.mendlet-0123456789abcdef": b"new"}):
            with self.subTest(files=sorted(files)):
                self.either(files)

    def test_fragments_mixes_and_losses_fail(self):
        import check
        for files, why in (({"a": b"new", "same": b"same"}, "a fragment"),
                           ({"a": b"old anew a", "same": b"same"}, "a mix"),
                           ({"same": b"same"}, "a file that both versions have is missing")):
            with self.subTest(why=why), self.assertRaises(check.CheckFailed):
                self.either(files)


class BrowsedCheckTest(unittest.TestCase):
    """The links scenario's check: the address reached Wine's browser through the desktop's shell,
    whose browser starts in the shell's folder, not in the program's."""

    def setUp(self):
        import json
        import check
        self.dir = tempfile.TemporaryDirectory()
        self.work = self.dir.name
        self.medium = os.path.join(self.work, "world", "Update")
        os.makedirs(self.medium)
        with open(os.path.join(self.work, "world.json"), "w") as f:
            json.dump({"medium": self.medium, "snapshot": ["D"]}, f)
        self.run_dir = os.environ.get("E2E_RUN")
        os.environ["E2E_RUN"] = self.work
        self.wait, check.BROWSER_WAIT = check.BROWSER_WAIT, 0.1

    def tearDown(self):
        import check
        check.BROWSER_WAIT = self.wait
        if self.run_dir is None:
            del os.environ["E2E_RUN"]
        else:
            os.environ["E2E_RUN"] = self.run_dir
        self.dir.cleanup()

    def browsed(self, lines, url="http://host/page.htm"):
        import check
        import contextlib
        import io
        if lines is not None:
            with open(os.path.join(self.work, "browsed"), "w") as f:
                f.write("".join(line + "\n" for line in lines))
        with contextlib.redirect_stdout(io.StringIO()):
            check.Checker(self.work).check_browsed(url)

    def test_started_by_the_shell_passes(self):
        self.browsed(["http://host/ /pfx/drive_c/windows/system32",
                      "http://host/page.htm /pfx/drive_c/windows/system32"])

    def test_started_by_the_program_or_not_at_all_fails(self):
        import check
        shell, program = "/pfx/drive_c/windows/system32", self.medium
        # The program's folder as Wine gives it: through a link to the same place.
        os.symlink(os.path.join(self.work, "world"), os.path.join(self.work, "d"))
        for lines, why in ((["http://host/page.htm " + program], "the program started it"),
                           (["http://host/page.htm " + os.path.join(self.work, "d", "Update")], "the same, by a link"),
                           (["http://host/page.htm " + shell, "http://host/page.htm " + program], "both did"),
                           (["http://host/ " + shell, "http://host/page.htm/more " + shell], "other addresses only"),
                           (None, "no browser at all")):
            with self.subTest(why=why), self.assertRaises(check.CheckFailed):
                self.browsed(lines)


if __name__ == "__main__":
    unittest.main()
