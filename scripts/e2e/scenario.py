"""The scenario grammar, read in one place: words, includes, sections and blocks.

A scenario is read once, here. The world builder and the checker take its words from this
module, and the driver takes its steps already split, from the steps file that write_steps
makes. The format is described in tests/e2e/README.md.

Texts are handled as Latin-1 strings, so every byte of a scenario comes through unchanged.
"""

import os
import re
import sys

ENCODING = "latin-1"
SECTIONS = ("world", "steps", "checks")
BLANKS = " \t\r"
MAX_INCLUDE_DEPTH = 8
INCLUDE = re.compile(r"^\s*include\s+([A-Za-z0-9_.-]+)\s*$")
ESCAPES = {"r": "\r", "n": "\n", "t": "\t", "\\": "\\", '"': '"'}
HEX = "0123456789abcdefABCDEF"


def latin1_output():
    """Prints texts of the scenarios as the bytes they were written with, a line at a time."""
    sys.stdout.reconfigure(encoding=ENCODING, errors="backslashreplace", line_buffering=True)


class ScenarioError(Exception):
    """A scenario that does not read; the message says where and why."""


class Word(str):
    """A word of a line; `quoted` when it was written as "text" or 'text'. The driver tells
    a quoted caption from a form name, and a quoted text from a <file, by it."""

    quoted = False

    @classmethod
    def make(cls, text, quoted):
        word = cls(text)
        word.quoted = quoted
        return word


def split_words(line):
    """The words of a line: blanks separate words; "text" is one word with the escapes
    \\r \\n \\t \\\\ \\" \\xHH (other backslashes stay); 'text' is one word as it stands. A line
    whose first word starts with # is a comment. A quote must start a word and a blank must
    follow its closing quote: a word written half quoted is refused rather than guessed."""
    words = []
    i, n = 0, len(line)
    while i < n:
        if line[i] in BLANKS:
            i += 1
            continue
        c = line[i]
        if c == "#" and not words:
            break
        if c == "'":
            end = line.find("'", i + 1)
            if end < 0:
                raise ScenarioError("a quote is not closed")
            words.append(Word.make(line[i + 1:end], True))
            i = end + 1
        elif c == '"':
            text, i = _quoted_text(line, i + 1)
            words.append(Word.make(text, True))
        else:
            start = i
            while i < n and line[i] not in BLANKS:
                if line[i] in "'\"":
                    raise ScenarioError("a quote in the middle of a word: quote the whole word")
                i += 1
            words.append(Word.make(line[start:i], False))
            continue
        if i < n and line[i] not in BLANKS:
            raise ScenarioError("a blank must follow a closing quote")
    return words


def _quoted_text(line, i):
    """The text of a "quoted" word starting after its opening quote; and where it ends."""
    out = []
    n = len(line)
    while i < n:
        c = line[i]
        if c == '"':
            return "".join(out), i + 1
        if c == "\\" and i + 1 < n:
            e = line[i + 1]
            if e in ESCAPES:
                out.append(ESCAPES[e])
                i += 2
                continue
            if e == "x":
                digits = line[i + 2:i + 4]
                if len(digits) != 2 or any(d not in HEX for d in digits):
                    raise ScenarioError("\\x needs two hex digits")
                out.append(chr(int(digits, 16)))
                i += 4
                continue
        out.append(c)
        i += 1
    raise ScenarioError("a quote is not closed")


class Line:
    """A line of a section with its words and where it comes from ("file:number")."""

    def __init__(self, origin, text, words, block=None):
        self.origin, self.text, self.words, self.block = origin, text, words, block

    def __repr__(self):
        return f"Line({self.origin!r}, {self.text!r})"


class Scenario:
    def __init__(self, path, name):
        self.path, self.name = path, name
        self.world, self.steps, self.checks = [], [], []


def _raw_lines(path, worlds_dir, depth=0):
    """(origin, text) of each line of a file, with the lines of worlds/NAME.world in place of
    "include NAME"."""
    if depth > MAX_INCLUDE_DEPTH:
        raise ScenarioError(f"{path}: includes nest too deep")
    try:
        with open(path, "rb") as f:
            data = f.read().decode(ENCODING)
    except OSError:
        raise ScenarioError(f"no file {path}") from None
    lines = data.split("\n")
    if lines and lines[-1] == "":
        lines.pop()
    base = os.path.basename(path)
    for number, text in enumerate(lines, 1):
        if text.endswith("\r"):
            text = text[:-1]
        include = INCLUDE.match(text)
        if include:
            yield from _raw_lines(os.path.join(worlds_dir, include.group(1) + ".world"), worlds_dir, depth + 1)
        else:
            yield f"{base}:{number}", text


def read_scenario(path, worlds_dir):
    """Reads a scenario with its includes. A world command whose last word is <<END takes the
    lines up to the line END as its block (each line then ends with CR LF)."""
    scenario = Scenario(path, os.path.basename(path).removesuffix(".scenario"))
    raw = list(_raw_lines(path, worlds_dir))
    section = None
    i = 0
    while i < len(raw):
        origin, text = raw[i]
        i += 1
        if text in ("[world]", "[steps]", "[checks]"):
            section = text[1:-1]
            continue
        try:
            words = split_words(text)
        except ScenarioError as error:
            raise ScenarioError(f"{origin}: {error}") from None
        if not words:
            continue
        if section is None:
            raise ScenarioError(f"{origin}: a line outside [world], [steps] and [checks]")
        block = None
        if section == "world" and words[-1].startswith("<<") and not words[-1].quoted:
            end = words.pop()[2:]
            block = []
            while i < len(raw) and raw[i][1] != end:
                block.append(raw[i][1] + "\r\n")
                i += 1
            if i >= len(raw):
                raise ScenarioError(f"{origin}: no line {end} ends the block")
            i += 1
            block = "".join(block)
        getattr(scenario, section).append(Line(origin, text, words, block))
    return scenario


# --- The steps file that the driver reads ---------------------------------------------------
#
# One record per step, each field length-prefixed so that no text needs escaping:
#   step WORDS LENGTH LINE\n       the step as written (the driver prints it)
#   plain LENGTH TEXT\n            a word as written
#   quoted LENGTH TEXT\n           a word written "quoted" or 'literal'


def _field(tag, text, count=None):
    data = text.encode(ENCODING)
    head = f"{tag} {count} " if count is not None else f"{tag} "
    return head.encode() + f"{len(data)} ".encode() + data + b"\n"


def write_steps(steps, path):
    with open(path, "wb") as f:
        for step in steps:
            f.write(_field("step", step.text, len(step.words)))
            for word in step.words:
                f.write(_field("quoted" if word.quoted else "plain", word))


def read_steps(path):
    """The steps of a steps file, as Lines (without origins)."""
    with open(path, "rb") as f:
        data = f.read()
    at, steps = 0, []

    def field(expected):
        nonlocal at
        space = data.index(b" ", at)
        tag = data[at:space].decode()
        if tag not in expected:
            raise ScenarioError(f"{path}: {tag} where {'/'.join(expected)} belongs")
        numbers = []
        at = space + 1
        for _ in range(2 if tag == "step" else 1):
            space = data.index(b" ", at)
            numbers.append(int(data[at:space]))
            at = space + 1
        length = numbers[-1]
        text = data[at:at + length].decode(ENCODING)
        at += length + 1
        return tag, numbers[0], text

    while at < len(data):
        _, count, text = field(("step",))
        words = []
        for _ in range(count):
            tag, _, word = field(("plain", "quoted"))
            words.append(Word.make(word, tag == "quoted"))
        steps.append(Line("", text, words))
    return steps
