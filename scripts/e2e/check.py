#!/usr/bin/env python3
"""Checks the world of a scenario after the program has run.

    check.py snapshot WORK     keeps the world as it is now (before the program runs)
    check.py WORK              runs the scenario's checks; exit status 1 when any fails

Every check runs, and each failure says why. Runs inside the Wine environment of
scripts/wine_env.sh, on a world that world.py built in WORK.
"""

import difflib
import glob
import json
import os
import re
import stat
import subprocess
import sys
import time

import scenario as grammar
import wine
from world import World, WorldError, browsed_file, source_path


class CheckFailed(Exception):
    pass


def visible(data, limit=200):
    text = data[:limit].decode("latin-1")
    shown = "".join(c if " " <= c <= "~" and c not in '\\"' else
                    {"\r": "\\r", "\n": "\\n", "\t": "\\t", "\\": "\\\\", '"': '\\"'}.get(c, f"\\x{ord(c):02x}")
                    for c in text)
    return f'"{shown}"' + ("..." if len(data) > limit else "")


def read_bytes(path):
    with open(path, "rb") as f:
        return f.read()


# --- The snapshot --------------------------------------------------------------------------

def snapshot_dir(work):
    return os.path.join(work, "before")


def take_snapshot(work):
    world = World.load(work)
    before = snapshot_dir(work)
    subprocess.run(["rm", "-rf", before], check=True)
    os.makedirs(before)
    for letter in world.snapshot:
        # cp -a keeps the times and modes that `unchanged` compares.
        copied = subprocess.run(["cp", "-a", wine.unix_path(letter + ":") + "/.", os.path.join(before, letter)],
                                stderr=subprocess.DEVNULL)
        if copied.returncode != 0:
            os.makedirs(os.path.join(before, letter), exist_ok=True)
    with open(os.path.join(before, "record.txt"), "w", encoding="latin-1") as f:
        f.write(wine.record_dump())


def tree_listing(top):
    """Files with size, time and mode; folders by name only (reading a folder may touch it)."""
    listing = {}
    for folder, dirs, files in os.walk(top):
        for name in dirs + files:
            path = os.path.join(folder, name)
            rel = os.path.relpath(path, top)
            info = os.lstat(path)
            if stat.S_ISDIR(info.st_mode):
                listing[rel] = "folder"
            else:
                listing[rel] = (info.st_size, info.st_mtime_ns, stat.S_IMODE(info.st_mode))
    return listing


def describe(entry):
    if entry == "folder":
        return "a folder"
    size, mtime_ns, mode = entry
    return f"{size} bytes, time {mtime_ns / 1e9:.9f}, mode {mode:o}"


def differences_from_snapshot(before, now):
    """How a file or folder differs from its snapshot: a list of lines, empty when it does not."""
    if not os.path.exists(before) and not os.path.exists(now):
        return []
    if not os.path.exists(before):
        return ["it did not exist before"]
    if not os.path.exists(now):
        return ["it is gone"]
    if os.path.isfile(before):
        out = []
        if not os.path.isfile(now) or read_bytes(before) != read_bytes(now):
            out.append("its content changed")
        a, b = os.stat(before), os.stat(now)
        was = (a.st_size, int(a.st_mtime), stat.S_IMODE(a.st_mode))
        is_ = (b.st_size, int(b.st_mtime), stat.S_IMODE(b.st_mode))
        if was != is_:
            out.append("size, time, mode were %d %d %o, now %d %d %o" % (was + is_))
        return out
    old, new = tree_listing(before), tree_listing(now)
    out = []
    for rel in sorted(set(old) | set(new)):
        if rel not in new:
            out.append(f"gone: {rel}")
        elif rel not in old:
            out.append(f"new: {rel}")
        elif old[rel] != new[rel]:
            out.append(f"changed: {rel}: was {describe(old[rel])}, now {describe(new[rel])}")
        elif old[rel] != "folder" and read_bytes(os.path.join(before, rel)) != read_bytes(os.path.join(now, rel)):
            out.append(f"content changed: {rel}")
    return out


def show(lines):
    for line in lines[:20]:
        print(f"    {line}")


# --- Comparing with a source ---------------------------------------------------------------

def first_difference(a, b):
    """Where two files' contents part, as cmp says it; None when they are the same."""
    if a == b:
        return None
    for at, (x, y) in enumerate(zip(a, b)):
        if x != y:
            return f"differs at byte {at + 1}"
    return f"is {'shorter' if len(b) < len(a) else 'longer'} ({len(b)} bytes, expected {len(a)})"


def tree_differences(source, target, rel=""):
    """What `diff -rq` would say of two folders (following links)."""
    out = []
    a, b = os.path.join(source, rel), os.path.join(target, rel)
    names_a, names_b = set(os.listdir(a)), set(os.listdir(b))
    for name in sorted(names_a | names_b):
        path = os.path.join(rel, name)
        if name not in names_b:
            out.append(f"only in the source: {path}")
        elif name not in names_a:
            out.append(f"only in the world: {path}")
        elif os.path.isdir(os.path.join(a, name)) and os.path.isdir(os.path.join(b, name)):
            out += tree_differences(source, target, path)
        elif os.path.isdir(os.path.join(a, name)) or os.path.isdir(os.path.join(b, name)):
            out.append(f"a folder in one, a file in the other: {path}")
        elif read_bytes(os.path.join(a, name)) != read_bytes(os.path.join(b, name)):
            out.append(f"differs: {path}")
    return out


# --- The checks ----------------------------------------------------------------------------

class Checker:
    def __init__(self, work):
        self.work = work
        self.world = World.load(work)

    def path(self, p):
        return self.world.path(p)

    def source(self, name):
        """A source to compare with: a fixture, a part of the demo, or a path on a drive of the
        world (D:\\Expected\\...)."""
        return self.path(name) if re.match(r"^[A-Za-z]:", name) else source_path(name)

    def check_exists(self, path):
        if not os.path.exists(self.path(path)):
            raise CheckFailed(f"{path} does not exist")

    def check_absent(self, path):
        if os.path.exists(self.path(path)):
            raise CheckFailed(f"{path} exists")

    def _stat(self, path):
        try:
            return os.stat(self.path(path))
        except OSError:
            raise CheckFailed(f"{path} does not exist") from None

    def check_size(self, path, size):
        value = self._stat(path).st_size
        if str(value) != size:
            raise CheckFailed(f"{path} has {value} bytes, expected {size}")

    def check_mtime(self, path, seconds):
        value = int(self._stat(path).st_mtime)
        if str(value) != seconds:
            raise CheckFailed(f"{path} was last written at {value}, expected {seconds}")

    def check_content(self, path, text):
        target = self.path(path)
        if not os.path.isfile(target):
            raise CheckFailed(f"{path} does not exist")
        data = read_bytes(target)
        if data != text.encode("latin-1"):
            raise CheckFailed(f"{path} holds {visible(data)}")

    def check_same(self, path, source):
        origin, target = self.source(source), self.path(path)
        if not os.path.exists(origin):
            raise CheckFailed(f"no {source}")
        if os.path.isdir(origin):
            if not os.path.isdir(target):
                raise CheckFailed(f"{path} is not a folder")
            out = tree_differences(origin, target)
            if out:
                raise CheckFailed(f"{path} differs from {source}:\n    " + "\n    ".join(out[:10]))
        else:
            if not os.path.isfile(target):
                raise CheckFailed(f"{path} does not exist")
            why = first_difference(read_bytes(origin), read_bytes(target))
            if why:
                raise CheckFailed(f"{path} {why} from {source}")

    def check_listing(self, folder, source):
        # Each line of the listing: "relative/path deleted" or "relative/path SIZE SECONDS".
        origin, target = source_path(source), self.path(folder)
        if not os.path.isfile(origin):
            raise CheckFailed(f"no {source}")
        bad = []
        with open(origin, encoding="latin-1") as f:
            for line in f:
                fields = line.split(None, 2)
                if not fields:
                    continue
                rel, a, b = (fields + ["", ""])[:3]
                path = os.path.join(target, rel)
                if a == "deleted":
                    if os.path.exists(path):
                        bad.append(f"{rel} exists")
                elif not os.path.isfile(path):
                    bad.append(f"{rel} is missing")
                else:
                    info = os.stat(path)
                    value = f"{info.st_size} {int(info.st_mtime)}"
                    if value != f"{a} {b.strip()}":
                        bad.append(f"{rel}: size and time {value}, expected {a} {b.strip()}")
        if bad:
            raise CheckFailed("; ".join(bad))

    def check_record(self, name, value):
        actual = wine.record_get(name)
        if actual is None:
            raise CheckFailed(f"the record has no value {name}")
        if actual != value:
            raise CheckFailed(f'record value {name} is "{actual}", expected "{value}"')

    def check_norecord(self, name):
        actual = wine.record_get(name)
        if actual is not None:
            raise CheckFailed(f'the record has a value {name} ("{actual}")')

    def check_unchanged(self, path=None):
        before = snapshot_dir(self.work)
        if path is None:
            changed = False
            for letter in self.world.snapshot:
                out = differences_from_snapshot(os.path.join(before, letter), wine.unix_path(letter + ":"))
                show([f"{letter}: {line}" for line in out])
                changed |= bool(out)
            with open(os.path.join(before, "record.txt"), encoding="latin-1") as f:
                old = f.read().splitlines()
            new = wine.record_dump().splitlines()
            out = [line for line in difflib.ndiff(old, new) if line[:1] in "+-"]
            show([f"record: {line}" for line in out])
            if changed or out:
                raise CheckFailed("the world changed")
        else:
            match = re.match(r"^([A-Za-z]):(.*)$", path)
            letter, rest = (match.group(1).upper(), match.group(2)) if match else ("D", path)
            rest = rest.replace("\\", "/").lstrip("/")
            out = differences_from_snapshot(os.path.join(before, letter, rest), self.path(path))
            show(out)
            if out:
                raise CheckFailed(f"{path} changed")

    def check_templog(self, name, text):
        # A file the program wrote in this run into %TEMP% of the Wine prefix (the support log).
        users = os.path.join(wine.prefix(), "drive_c", "users", "*")
        found = sorted(glob.glob(os.path.join(users, "Temp", name)) +
                       glob.glob(os.path.join(users, "AppData", "Local", "Temp", name)), key=os.path.getmtime)[::-1]
        if not found:
            raise CheckFailed(f"no %TEMP%\\{name}")
        if os.path.getmtime(found[0]) < os.path.getmtime(snapshot_dir(self.work)):
            raise CheckFailed(f"%TEMP%\\{name} was not written in this run")
        lines = read_bytes(found[0]).decode("latin-1").split("\r\n")
        if not any(line.startswith(text) for line in lines):
            show([f"{name}: {line}" for line in lines if line])
            raise CheckFailed(f"no line of %TEMP%\\{name} starts with {visible(text.encode('latin-1'))}")

    def check_either(self, path, old, new):
        """Each file is byte for byte its old or its new version (absent where one of them
        is), never a mix or a fragment. Temporary files are left to `notemp`."""
        target, sources = self.path(path), (self.source(old), self.source(new))
        for origin, name in zip(sources, (old, new)):
            if not os.path.exists(origin):
                raise CheckFailed(f"no {name}")
        if os.path.isfile(sources[0]) or os.path.isfile(sources[1]):
            names = [""]
        else:
            names = set()
            for top in (*sources, target):
                if os.path.isdir(top):
                    names |= {rel for rel, entry in tree_listing(top).items() if entry != "folder"}
            names = sorted(n for n in names if TEMP_MARK not in os.path.basename(n))
        counts, bad = {"old": 0, "new": 0, "both": 0}, []
        for rel in names:
            here = os.path.join(target, rel) if rel else target
            versions = [os.path.join(top, rel) if rel else top for top in sources]
            data = read_bytes(here) if os.path.isfile(here) else None
            matches = [v for v in versions if (read_bytes(v) if os.path.isfile(v) else None) == data]
            if not matches:
                bad.append(f"{rel or path}: " + ("missing" if data is None else f"{len(data)} bytes, neither old nor new"))
            elif len(matches) == 2:
                counts["both"] += 1
            else:
                counts["old" if matches[0] == versions[0] else "new"] += 1
        print(f"    {counts['old']} old, {counts['new']} new, {counts['both']} the same in both")
        if bad:
            raise CheckFailed("; ".join(bad[:10]))

    def temporary_files(self, path):
        target = self.path(path)
        return sorted(rel for rel in tree_listing(target) if TEMP_MARK in os.path.basename(rel)) if os.path.isdir(target) else []

    def check_notemp(self, path):
        left = self.temporary_files(path)
        if left:
            raise CheckFailed("temporary files left: " + ", ".join(left[:10]))

    def check_temp(self, path):
        """A run that was killed left its new copy behind (the next run must clear it)."""
        left = self.temporary_files(path)
        if not left:
            raise CheckFailed(f"no temporary file in {path}")
        for rel in left:
            print(f"    {rel}: {os.path.getsize(os.path.join(self.path(path), rel))} bytes")

    def check_held(self, path):
        """The holder of PATH (hold, hold-briefly) did hold it, and let go."""
        try:
            with open(self.world._holder(path) + ".log", "rb") as f:
                said = f.read().decode("latin-1")
        except OSError:
            raise CheckFailed(f"no holder of {path} ran") from None
        for line in said.splitlines():
            print(f"    {line}")
        if "holds " not in said or "let go of" not in said:
            raise CheckFailed(f"the holder of {path} did not hold it and let go")

    def check_browsed(self, url):
        """Wine's browser (the runner's recorder) was given the address by the desktop's shell:
        started elsewhere than in the program's folder, where a browser the program started
        itself would start. The shell starts it a moment after the click: waited for."""
        program = os.path.realpath(self.world.medium)
        deadline = time.time() + BROWSER_WAIT
        while True:
            try:
                with open(browsed_file(), encoding="latin-1") as f:
                    lines = f.read().splitlines()
            except FileNotFoundError:
                lines = []
            folders = [line.split(" ", 1)[1] for line in lines if line.startswith(url + " ")]
            if any(os.path.realpath(folder) == program for folder in folders):
                raise CheckFailed(f"the program started the browser for {url} itself")
            if folders:
                return
            if time.time() > deadline:
                show([f"browsed: {line}" for line in lines])
                raise CheckFailed(f"no browser was started for {url}")
            time.sleep(0.05)

    def run(self, words):
        verb, args = words[0], words[1:]
        usage, counts = USAGES.get(verb, (None, None))
        if usage is None:
            raise CheckFailed(f"unknown check {verb}")
        if len(args) not in counts:
            raise CheckFailed(f"usage: {usage}")
        getattr(self, "check_" + verb)(*args)


USAGES = {
    "exists": ("exists PATH", (1,)),
    "absent": ("absent PATH", (1,)),
    "size": ("size PATH BYTES", (2,)),
    "mtime": ("mtime PATH SECONDS", (2,)),
    "content": ('content PATH "TEXT"', (2,)),
    "same": ("same PATH SOURCE", (2,)),
    "listing": ("listing FOLDER SOURCE", (2,)),
    "record": ("record NAME VALUE", (2,)),
    "norecord": ("norecord NAME", (1,)),
    "unchanged": ("unchanged [PATH]", (0, 1)),
    "templog": ('templog NAME "TEXT"', (2,)),
    "either": ("either PATH OLD NEW", (3,)),
    "notemp": ("notemp FOLDER", (1,)),
    "temp": ("temp FOLDER", (1,)),
    "held": ("held PATH", (1,)),
    "browsed": ("browsed URL", (1,)),
}

# Seconds a browser is waited for.
BROWSER_WAIT = 10

# What the program's temporary files have in their names.
TEMP_MARK = ".mendlet-"



def run_checks(work):
    with open(os.path.join(work, "checks.json")) as f:
        checks = json.load(f)
    checker = Checker(work)
    ok = True
    for check in checks:
        print(f"  check: {check['text']}", flush=True)
        try:
            checker.run(check["words"])
        except (CheckFailed, WorldError, wine.WineError) as error:
            print(f"    FAIL: {error}", flush=True)
            ok = False
    return ok


def main(argv):
    grammar.latin1_output()
    if len(argv) == 3 and argv[1] == "snapshot":
        take_snapshot(argv[2])
        return 0
    if len(argv) == 2:
        return 0 if run_checks(argv[1]) else 1
    print("usage: check.py snapshot WORK | check.py WORK", file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
