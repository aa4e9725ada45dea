#!/usr/bin/env python3
"""Builds the world of a scenario: a fresh drive D:, the game's registry record, the update
medium, files from the fixtures and the demo, and the drives the scenario maps. The same
commands serve the driver's `host` steps.

    world.py build SCENARIO WORK     builds the world in WORK (build/e2e/<scenario>)
    world.py command WORK WORDS...   one more world command in that world
    world.py medium WORK             prints the folder mendlet.exe starts in

Runs inside the Wine environment of scripts/wine_env.sh. From the environment: E2E_RUN (the
run's folder: the demo data and the drives mapped so far live there), E2E_EXE (the program),
E2E_FIXTURES, MAKE_DEMO, E2E_HOLDER (e2e_holder.exe, for hold, release and the record's lock).

WORK afterwards holds world/ (drive D:), steps (for the driver), world.json (what the player
and the checker need to know) and empty host/ and shots/ folders for the driver.
"""

import glob
import json
import os
import re
import shutil
import struct
import subprocess
import sys
import time

import scenario as grammar
import wine

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
TESTS = os.path.join(ROOT, "tests", "e2e")


class WorldError(Exception):
    pass


def fixtures_dir():
    return os.environ.get("E2E_FIXTURES") or os.path.join(TESTS, "fixtures")


def run_dir():
    return os.environ["E2E_RUN"]


def drive_letter(word):
    if not re.match(r"^[A-Za-z]:?$", word):
        raise WorldError(f"{word} is not a drive letter")
    return word[0].upper()


def demo_data():
    """The demo that tools/make_demo generates, made once per run; E2E_PAD_FORMAT=1 builds its
    medium in the first PAD form."""
    data = os.environ.get("E2E_DEMO_DATA") or os.path.join(run_dir(), "demo-data")
    if not os.path.isfile(os.path.join(data, "expected.txt")):
        tool = os.environ.get("MAKE_DEMO") or os.path.join(ROOT, "build", "native", "make_demo")
        if not os.access(tool, os.X_OK):
            raise WorldError(f"the demo generator {tool} is not built")
        form = ["--pad-format", "1"] if os.environ.get("E2E_PAD_FORMAT") == "1" else []
        if subprocess.run([tool, data] + form, stdout=subprocess.DEVNULL).returncode != 0:
            raise WorldError("make_demo failed")
    return data


def source_path(name):
    """A source of files: a fixture, or with "demo:" a part of the demo (game, disc1, disc2,
    medium, expected, expected.txt)."""
    name = name.replace("\\", "/")
    if name.startswith("demo:"):
        return os.path.join(demo_data(), name[len("demo:"):])
    return os.path.join(fixtures_dir(), name)


class World:
    """The world of one scenario, kept in WORK/world.json between the runner's steps."""

    def __init__(self, work):
        self.work = work
        self.root = os.path.join(work, "world")
        self.medium = None
        self.snapshot = ["D"]  # drives whose files `unchanged` compares
        self.native = []       # DLL names Wine is told to take from the program's folder first
        self.restart = False   # a CD-ROM drive was mapped: the wineserver reads drive types at start
        self.block = None      # the <<END block of the command being carried out
        self.building = False  # world.py build: what lives in the wineserver comes once it has restarted
        self.pending = []      # those commands (DEFERRED), carried out then

    # --- State ---------------------------------------------------------------------------

    @classmethod
    def load(cls, work):
        world = cls(work)
        with open(os.path.join(work, "world.json")) as f:
            state = json.load(f)
        world.medium, world.snapshot = state["medium"], state["snapshot"]
        world.native = state.get("native", [])
        return world

    def save(self):
        with open(os.path.join(self.work, "world.json"), "w") as f:
            json.dump({"medium": self.medium, "snapshot": self.snapshot, "native": self.native}, f, indent=1)

    # The drives mapped so far in this run, unmapped before the next scenario.
    @staticmethod
    def _mapped_file():
        return os.path.join(run_dir(), "mapped-drives")

    @classmethod
    def mapped(cls):
        try:
            with open(cls._mapped_file()) as f:
                return f.read().split()
        except FileNotFoundError:
            return []

    @classmethod
    def note_mapped(cls, letter):
        letters = cls.mapped()
        if letter not in letters:
            with open(cls._mapped_file(), "w") as f:
                f.write(" ".join(letters + [letter]) + "\n")

    # Names planted in %TEMP% of the prefix, which outlives the scenario: removed at the next reset.
    @staticmethod
    def _temp_planted_file():
        return os.path.join(run_dir(), "temp-planted")

    @staticmethod
    def temp_folder():
        users = os.path.join(wine.prefix(), "drive_c", "users", "*")
        found = glob.glob(os.path.join(users, "Temp")) + glob.glob(os.path.join(users, "AppData", "Local", "Temp"))
        if not found:
            raise WorldError("the prefix has no %TEMP%")
        return sorted(found)[0]

    def _plant_in_temp(self, name):
        if not re.match(r"^[A-Za-z0-9_.]+$", name):
            raise WorldError(f"{name} is no plain file name")
        target = os.path.join(self.temp_folder(), name)
        self._remove_planted(target)
        with open(self._temp_planted_file(), "a") as f:
            f.write(target + "\n")
        return target

    @staticmethod
    def _remove_planted(target):
        if os.path.islink(target) or os.path.isfile(target):
            os.remove(target)
        elif os.path.isdir(target):
            shutil.rmtree(target)

    def do_templink(self, name, target):
        """%TEMP%\\NAME a symbolic link to TARGET (a world path), as another user plants it."""
        os.symlink(self.path(target), self._plant_in_temp(name))

    def do_tempfolder(self, name):
        os.makedirs(self._plant_in_temp(name))

    def reset(self):
        """An empty drive D:, no other drive of an earlier scenario, no game record and
        nothing planted in %TEMP%."""
        if os.path.exists(self._temp_planted_file()):
            with open(self._temp_planted_file()) as f:
                for target in f.read().splitlines():
                    self._remove_planted(target)
            os.remove(self._temp_planted_file())
        for letter in self.mapped():
            wine.call("wine_unmap_drive", letter)
        if os.path.exists(self._mapped_file()):
            os.remove(self._mapped_file())
        wine.call("wine_env_unmount_below", run_dir())
        if os.path.lexists(self.work):
            shutil.rmtree(self.work)
        for sub in ("world", "host", "shots"):
            os.makedirs(os.path.join(self.work, sub))
        wine.call("wine_map_drive", "d", self.root)
        wine.call("wine_game_record_delete")
        reset_dpi()
        record_browsing()

    # --- Paths ---------------------------------------------------------------------------

    def path(self, p):
        """Unix path of a scenario path: X:\\... on a mapped drive, or a path on drive D:."""
        if re.match(r"^[A-Za-z]:", p):
            return wine.unix_path(p)
        return os.path.join(self.root, p.replace("\\", "/").lstrip("/"))

    # --- Commands ------------------------------------------------------------------------

    def command(self, words):
        verb, args = words[0], list(words[1:])
        handler = COMMANDS.get(verb)
        if handler is None:
            raise WorldError(f"unknown world command {verb}")
        usage, counts, run = handler
        if len(args) not in counts:
            raise WorldError(f"usage: {usage}")
        if self.building and verb in DEFERRED:
            self.pending.append([verb] + args)
            return
        try:
            run(self, *args)
        except wine.WineError as error:
            raise WorldError(str(error)) from None
        except (OSError, ValueError, subprocess.CalledProcessError) as error:
            raise WorldError(str(error)) from None

    def _parent(self, target):
        os.makedirs(os.path.dirname(target), exist_ok=True)
        return target

    def do_medium(self, folder):
        self.medium = self.path(folder)
        os.makedirs(self.medium, exist_ok=True)
        shutil.copy(os.environ["E2E_EXE"], os.path.join(self.medium, "mendlet.exe"))

    def do_signed_medium(self, folder):
        """The medium, with the program built with the test publisher's key (fixtures/publisher.pub)."""
        program = os.environ.get("E2E_KEYED_EXE") or os.path.join(ROOT, "build", "win64-key", "mendlet.exe")
        if not os.path.isfile(program):
            raise WorldError(f"no program built with the publisher's key: {program}")
        self.medium = self.path(folder)
        os.makedirs(self.medium, exist_ok=True)
        shutil.copy(program, os.path.join(self.medium, "mendlet.exe"))

    def do_sign(self, folder):
        """Signs the medium's hash list with the test publisher's secret key."""
        tool = os.environ.get("MENDLET_PACK") or os.path.join(ROOT, "build", "native", "mendlet-pack")
        key = os.path.join(fixtures_dir(), "publisher.key")
        done = subprocess.run([tool, "sign", self.path(folder), "--key", key], capture_output=True, text=True)
        if done.returncode != 0:
            raise WorldError(f"sign: {done.stderr.strip() or done.stdout.strip()}")

    def do_plant(self, name):
        """An attacker's DLL beside the program under a system DLL's name; Wine is told to
        prefer it to its own, as Windows prefers the program's folder for a DLL that is not
        one of its KnownDLLs. When loaded it leaves NAME.loaded beside itself."""
        if self.medium is None:
            raise WorldError("plant needs the medium first")
        if not re.match(r"^[A-Za-z0-9_]+\.dll$", name):
            raise WorldError(f"{name} is not a DLL's name")
        planted = os.environ.get("E2E_PLANTED", "")
        if not os.path.isfile(planted):
            raise WorldError(f"no planted DLL {planted}")
        shutil.copy(planted, os.path.join(self.medium, name))
        base = name[:-4].lower()
        if base not in self.native:
            self.native.append(base)

    def do_folder(self, path):
        os.makedirs(self.path(path), exist_ok=True)

    def do_junction(self, path, target):
        """The folder PATH moved aside (PATH.moved) and a link to TARGET put in its place, as
        another user swaps a folder for a link. Made by the host, which Wine's sharing does not
        stop: what holds is the program's check of each file's place through its handle."""
        link = self.path(path)
        os.rename(link, link + ".moved")
        os.symlink(self.path(target), link)

    def do_text(self, path, text):
        with open(self._parent(self.path(path)), "wb") as f:
            f.write(text.encode(grammar.ENCODING))

    def do_lines(self, path):
        self.do_text(path, self.block or "")

    def do_copy(self, path, source):
        target, origin = self.path(path), source_path(source)
        if not os.path.exists(origin):
            raise WorldError(f"no {source}")
        # cp, as a player's copy would: new times, the modes of the source.
        if os.path.isdir(origin):
            os.makedirs(target, exist_ok=True)
            subprocess.run(["cp", "-R", origin + "/.", target + "/"], check=True)
        else:
            subprocess.run(["cp", origin, self._parent(target)], check=True)

    def do_replace(self, path, source):
        """Another user puts a file of the world in PATH's place: a copy beside it, renamed over
        it. Made by the host, so Wine's sharing does not stop it."""
        target, origin = self.path(path), self.path(source)
        if not os.path.isfile(origin) or not os.path.isfile(target):
            raise WorldError(f"replace: {path} and {source} must both be files")
        shutil.copyfile(origin, target + ".new")
        os.replace(target + ".new", target)

    def do_cut(self, path, size):
        """Cuts an existing file short: its first SIZE bytes stay."""
        target = self.path(path)
        try:
            keep = int(size)
        except ValueError:
            raise WorldError("usage: cut PATH SIZE (a decimal number)") from None
        if not os.path.isfile(target) or not 0 <= keep < os.path.getsize(target):
            raise WorldError(f"cut: {path} is not longer than {size} bytes")
        os.truncate(target, keep)

    def do_fill(self, path, size, byte="0"):
        try:
            count, value = int(size), int(byte)
            fill = bytes([value]) * count
        except ValueError:
            raise WorldError("usage: fill PATH SIZE [BYTE] (decimal numbers, BYTE up to 255)") from None
        with open(self._parent(self.path(path)), "wb") as f:
            f.write(fill)

    def do_flip(self, path, offset):
        """Changes one byte of an existing file (its lowest bit)."""
        target = self.path(path)
        try:
            at = int(offset)
        except ValueError:
            raise WorldError("usage: flip PATH OFFSET (a decimal number)") from None
        if not os.path.isfile(target) or not 0 <= at < os.path.getsize(target):
            raise WorldError(f"flip: {path} has no byte at {offset}")
        with open(target, "r+b") as f:
            f.seek(at)
            value = f.read(1)[0]
            f.seek(at)
            f.write(bytes([value ^ 1]))

    def do_hashlist(self, folder, version):
        """Writes the medium's hash list in the form of version 3, as mendlet-pack wrote it before
        lists named each old copy whole: "old" entries by their fingerprints alone."""
        if version != "3":
            raise WorldError("usage: hashlist FOLDER 3")
        target = os.path.join(self.path(folder), "data", "hashes.txt")
        with open(target, "rb") as f:
            lines = f.read().decode("latin-1").split("\r\n")
        if not lines or lines[0] != "mendlet-hashes 4":
            raise WorldError(f"hashlist: {folder} has no hash list of version 4")
        lines[0] = "mendlet-hashes 3"
        for i, line in enumerate(lines):
            fields = line.split(" ", 4)
            if fields[0] == "old" and len(fields) == 5:
                lines[i] = " ".join(fields[:3] + fields[4:])  # the piece hash goes
        with open(target, "wb") as f:
            f.write("\r\n".join(lines).encode("latin-1"))

    def do_remove(self, path):
        target = self.path(path)
        if os.path.isdir(target) and not os.path.islink(target):
            shutil.rmtree(target)
        elif os.path.lexists(target):
            os.remove(target)

    def do_readonly(self, path):
        target = self.path(path)
        os.chmod(target, os.stat(target).st_mode & ~0o222)

    def do_record(self, *args):
        # "record" alone creates the empty key; "record NAME VALUE" sets a value.
        if args:
            wine.call("wine_game_record_set", *args)
        else:
            wine.call("wine_game_record_create")

    def do_remove_record(self):
        wine.call("wine_game_record_delete")

    def do_cdrom(self, letter, folder):
        self._map(letter, folder, "wine_map_cdrom")
        self.restart = True

    def do_drive(self, letter, folder):
        self._map(letter, folder, "wine_map_drive")

    def _map(self, letter, folder, function):
        letter = drive_letter(letter)
        target = self.path(folder)
        os.makedirs(target, exist_ok=True)
        self.note_mapped(letter)
        wine.call(function, letter, target)

    def do_tmpfs(self, letter, size):
        letter = drive_letter(letter)
        self.note_mapped(letter)
        wine.call("wine_mount_tmpfs", letter, size, os.path.join(self.work, "tmpfs-" + letter))
        if letter not in self.snapshot:
            self.snapshot.append(letter)

    def do_dpi(self, dpi):
        set_dpi(dpi)

    def do_swap(self, letter, folder=None):
        args = [drive_letter(letter)] + ([self.path(folder)] if folder is not None else [])
        wine.call("wine_swap_disc", *args)

    # --- Large files, a full disk ----------------------------------------------------------

    def do_pattern(self, path, size, seed):
        """SIZE bytes in blocks of 4 KiB, each starting with the seed and its own number: a
        fragment, a block out of place or another file's bytes never pass for it."""
        try:
            count, mark = int(size), int(seed) & 0xFFFF
        except ValueError:
            raise WorldError("usage: pattern PATH SIZE SEED (decimal numbers)") from None
        filler = bytes((i * 131 + mark) & 0xFF for i in range(4088))
        high = mark << 48
        data = b"".join(struct.pack("<Q", high + i) + filler for i in range((count + 4095) // 4096))
        with open(self._parent(self.path(path)), "wb") as f:
            f.write(data[:count])

    def do_swapped(self, pad, name, old, new):
        """NEW: the file OLD with its two halves swapped; PAD: a "P" PAD file that makes NEW of
        OLD (on the disc) for the game file NAME, two R commands and a W of a few bytes."""
        with open(self.path(old), "rb") as f:
            data = f.read()
        half = len(data) // 2
        tail = b"swapped\n"
        result = data[half:] + data[:half] + tail
        raw = name.encode(grammar.ENCODING)
        header = b"P" + struct.pack("<I", len(result)) + bytes([len(raw)]) + raw + struct.pack("<I", 0x306F63C0)
        commands = (b"R" + struct.pack("<II", half, len(data) - half) + b"R" + struct.pack("<II", 0, half) +
                    b"W" + struct.pack("<I", len(tail)) + tail)
        with open(self._parent(self.path(pad)), "wb") as f:
            f.write(header + commands)
        with open(self._parent(self.path(new)), "wb") as f:
            f.write(result)

    def do_hog(self, path, free):
        """Another program takes the space: a file at PATH leaves FREE bytes on its drive."""
        target = self._parent(self.path(path))
        info = os.statvfs(os.path.dirname(target))
        available = info.f_bavail * info.f_frsize
        block = info.f_frsize
        size = (available - int(free)) // block * block
        if size <= 0:
            raise WorldError(f"the drive of {path} has only {available} bytes free")
        with open(target, "wb") as f:
            f.write(b"\0" * size)

    # --- Other programs: files held open, the record's key locked ---------------------------

    def _holder(self, path):
        folder = os.path.join(self.work, "holders")
        os.makedirs(folder, exist_ok=True)
        return os.path.join(folder, re.sub(r"[^A-Za-z0-9]+", "_", path).strip("_"))

    def _start_holder(self, base, args):
        """Starts e2e_holder.exe and waits until it says it is ready (it created base.ready)."""
        for suffix in (".ready", ".stop"):
            if os.path.exists(base + suffix):
                os.remove(base + suffix)
        holder = os.environ.get("E2E_HOLDER", "")
        if not os.path.isfile(holder):
            raise WorldError(f"no holder program {holder}")
        with open(base + ".log", "ab") as log:
            process = subprocess.Popen(["timeout", "-k", "5", "200", "wine", holder, *args],
                                       stdin=subprocess.DEVNULL, stdout=log, stderr=subprocess.STDOUT,
                                       start_new_session=True)
        deadline = time.time() + 30
        while not os.path.exists(base + ".ready"):
            if process.poll() is not None or time.time() > deadline:
                with open(base + ".log", "rb") as log:
                    said = log.read().decode("latin-1").strip().splitlines()
                raise WorldError("the holder did not start" + (f": {said[-1]}" if said else ""))
            time.sleep(0.02)

    def do_hold(self, path):
        base = self._holder(path)
        self._start_holder(base, ["hold", self.win(path), wine.win_path(base + ".ready"), wine.win_path(base + ".stop")])

    def do_hold_briefly(self, path, ms):
        base = self._holder(path)
        self._start_holder(base, ["briefly", self.win(path), str(int(ms)), wine.win_path(base + ".ready")])

    def do_release(self, path):
        base = self._holder(path)
        with open(base + ".stop", "w"):
            pass
        # It lets go within a moment; the log says when.
        deadline = time.time() + 10
        while time.time() < deadline:
            with open(base + ".log", "rb") as log:
                if b"let go of" in log.read():
                    return
            time.sleep(0.02)
        raise WorldError(f"the holder of {path} did not let go")

    def _holder_once(self, *args):
        holder = os.environ.get("E2E_HOLDER", "")
        result = subprocess.run(["timeout", "-k", "5", wine.STEP_TIMEOUT, "wine", holder, *args],
                                stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        if result.returncode != 0:
            said = result.stdout.decode("latin-1").strip().splitlines()
            raise WorldError(said[-1] if said else f"e2e_holder {args[0]} failed")

    def do_lock_record(self):
        self._holder_once("lock-key", wine.GAME_KEY.split("\\", 1)[1])

    def do_unlock_record(self):
        self._holder_once("unlock-key", wine.GAME_KEY.split("\\", 1)[1])

    def win(self, path):
        """The Windows path of a scenario path."""
        return path if re.match(r"^[A-Za-z]:", path) else "D:\\" + path.lstrip("\\")


COMMANDS = {
    "medium": ("medium FOLDER", (1,), World.do_medium),
    "plant": ("plant NAME.dll", (1,), World.do_plant),
    "templink": ("templink NAME TARGET", (2,), World.do_templink),
    "tempfolder": ("tempfolder NAME", (1,), World.do_tempfolder),
    "folder": ("folder PATH", (1,), World.do_folder),
    "junction": ("junction PATH TARGET", (2,), World.do_junction),
    "text": ('text PATH "TEXT"', (2,), World.do_text),
    "lines": ("lines PATH <<END", (1,), World.do_lines),
    "copy": ("copy PATH SOURCE", (2,), World.do_copy),
    "replace": ("replace PATH SOURCE", (2,), World.do_replace),
    "cut": ("cut PATH SIZE", (2,), World.do_cut),
    "fill": ("fill PATH SIZE [BYTE]", (2, 3), World.do_fill),
    "flip": ("flip PATH OFFSET", (2,), World.do_flip),
    "signed-medium": ("signed-medium FOLDER", (1,), World.do_signed_medium),
    "sign": ("sign FOLDER", (1,), World.do_sign),
    "remove": ("remove PATH", (1,), World.do_remove),
    "hashlist": ("hashlist FOLDER 3", (2,), World.do_hashlist),
    "readonly": ("readonly PATH", (1,), World.do_readonly),
    "record": ("record [NAME VALUE]", (0, 2), World.do_record),
    "remove-record": ("remove-record", (0,), World.do_remove_record),
    "cdrom": ("cdrom LETTER FOLDER", (2,), World.do_cdrom),
    "drive": ("drive LETTER FOLDER", (2,), World.do_drive),
    "tmpfs": ("tmpfs LETTER SIZE", (2,), World.do_tmpfs),
    "swap": ("swap LETTER [FOLDER]", (1, 2), World.do_swap),
    "dpi": ("dpi N", (1,), World.do_dpi),
    "pattern": ("pattern PATH SIZE SEED", (3,), World.do_pattern),
    "swapped": ("swapped PAD NAME OLD NEW", (4,), World.do_swapped),
    "hog": ("hog PATH FREE", (2,), World.do_hog),
    "hold": ("hold PATH", (1,), World.do_hold),
    "hold-briefly": ("hold-briefly PATH MILLISECONDS", (2,), World.do_hold_briefly),
    "release": ("release PATH", (1,), World.do_release),
    "lock-record": ("lock-record", (0,), World.do_lock_record),
    "unlock-record": ("unlock-record", (0,), World.do_unlock_record),
}


# The screens' DPI (Wine 8 reads it when a program starts). A scenario that sets it leaves a
# mark, and the next world goes back to 96.
def _dpi_mark():
    return os.path.join(run_dir(), "dpi-set")


def set_dpi(dpi):
    if not dpi.isdigit() or not 48 <= int(dpi) <= 480:
        raise WorldError(f"not a DPI: {dpi}")
    open(_dpi_mark(), "w").close()
    wine.call("wine_set_dpi", dpi)


def reset_dpi():
    if os.path.exists(_dpi_mark()):
        wine.call("wine_reset_dpi")
        os.remove(_dpi_mark())


# Wine's browser, for every scenario: a recorder, so that a link the program opens never starts
# a browser on the host. Each address it is given goes into E2E_RUN/browsed with the folder it
# was started in: the current folder of the program that asked for it, which Wine passes on.
RECORDER = """#!/bin/sh
printf '%s %s\\n' "$1" "$(pwd -P)" >>'LOG'
"""


def browsed_file():
    return os.path.join(run_dir(), "browsed")


def record_browsing():
    if os.path.exists(browsed_file()):
        os.remove(browsed_file())
    recorder = os.path.join(wine.prefix(), "e2e-browser")
    if os.path.exists(recorder):
        return
    with open(recorder, "w") as f:
        f.write(RECORDER.replace("LOG", browsed_file()))
    os.chmod(recorder, 0o755)
    wine.call("wine_reg_add", r"HKCU\Software\Wine\WineBrowser", "/v", "Browsers", "/d", recorder, "/f")


# Restarting the wineserver ends the holders and forgets a key's security: while a world is
# built, these wait until the wineserver has restarted.
DEFERRED = ("hold", "hold-briefly", "lock-record")


def build(scenario_file, work):
    """Builds the world; leaves the steps for the driver and the checks for the checker."""
    scenario = grammar.read_scenario(scenario_file, os.path.join(TESTS, "worlds"))
    world = World(work)
    world.reset()
    world.building = True
    for line in scenario.world:
        world.block = line.block
        try:
            world.command(line.words)
        except WorldError as error:
            raise grammar.ScenarioError(f"{line.origin}: {error}: {line.text}") from None
    if world.medium is None:
        raise grammar.ScenarioError(f"{scenario_file}: the world has no medium (the folder mendlet.exe starts in)")
    grammar.write_steps(scenario.steps, os.path.join(work, "steps"))
    with open(os.path.join(work, "checks.json"), "w") as f:
        json.dump([{"origin": c.origin, "text": c.text, "words": c.words} for c in scenario.checks], f, indent=1)
    world.save()
    if world.restart:
        wine.call("wine_env_restart_server")
    world.building = False
    for words in world.pending:
        world.command([grammar.Word(w) for w in words])
    return world


def main(argv):
    grammar.latin1_output()
    usage = "usage: world.py build SCENARIO WORK | command WORK WORDS... | medium WORK"
    if len(argv) < 3:
        print(usage, file=sys.stderr)
        return 2
    try:
        if argv[1] == "build" and len(argv) == 4:
            build(argv[2], argv[3])
        elif argv[1] == "command" and len(argv) >= 4:
            world = World.load(argv[2])
            world.command([grammar.Word(w) for w in argv[3:]])
            world.save()
        elif argv[1] == "medium" and len(argv) == 3:
            print(World.load(argv[2]).medium)
        else:
            print(usage, file=sys.stderr)
            return 2
    except (grammar.ScenarioError, WorldError, wine.WineError, OSError) as error:
        print(f"  {error}")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
