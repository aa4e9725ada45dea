#!/usr/bin/env python3
"""Runs the steps of a scenario: e2e_driver.exe walks mendlet.exe through them while this
script carries out the driver's `host` steps in the world; the screenshots are kept.

    play.py WORK NAME      the world that world.py built in WORK; screenshots go to
                           $E2E_SHOTS/NAME

Exit status: the driver's (0 when every step passed). From the environment: E2E_DRIVER,
E2E_SHOTS, E2E_FIXTURES, E2E_DRIVER_TIMEOUT (seconds, 300), E2E_WINEDEBUG (Wine's debug
channels for the driver and the program).

The driver asks for a host step by writing its number into host/request; the answer, "ok" or
the reason it failed, goes into host/done.
"""

import glob
import os
import shutil
import subprocess
import sys
import time

import check
import scenario as grammar
import wine
from world import World, WorldError, fixtures_dir


class Log:
    """Shows the driver's output as it grows, indented. It goes through a file: a pipe could
    be held open by a program the driver started."""

    def __init__(self, path):
        self.path, self.shown = path, 0

    def show(self, final=False):
        with open(self.path, "rb") as f:
            f.seek(self.shown)
            data = f.read()
        if not final:
            data = data[:data.rfind(b"\n") + 1]
        if data:
            self.shown += len(data)
            out = sys.stdout.buffer
            for line in data.splitlines():
                out.write(b"  " + line + b"\n")
            out.flush()


def answer_host(work, steps):
    """Carries out the host step the driver asks for."""
    host = os.path.join(work, "host")
    request = os.path.join(host, "request")
    if not os.path.exists(request):
        return
    with open(request) as f:
        number = f.read().strip()
    os.remove(request)
    try:
        step = steps[int(number) - 1]
        if step.words[0] != "host" or len(step.words) < 2:
            raise WorldError(f"step {number} is no host step")
        print(f"  host: {step.text.split(None, 1)[1].strip()}", flush=True)
        if step.words[1] == "check":
            # A check between two runs of the program, as the [checks] run them at the end.
            if len(step.words) < 3:
                raise WorldError("usage: host check CHECK...")
            check.Checker(work).run(step.words[2:])
        else:
            world = World.load(work)
            world.command(step.words[1:])
            world.save()
        answer = "ok"
    except (ValueError, IndexError):
        answer = f"no step {number}"
    except (WorldError, wine.WineError, check.CheckFailed) as error:
        answer = str(error) or "failed"
    with open(os.path.join(host, "done.tmp"), "w") as f:
        f.write(" ".join(answer.split()) + "\n")
    os.replace(os.path.join(host, "done.tmp"), os.path.join(host, "done"))


def run_driver(work):
    world = World.load(work)
    steps_file = os.path.join(work, "steps")
    steps = grammar.read_steps(steps_file)
    limit = os.environ.get("E2E_DRIVER_TIMEOUT", "300")
    log_path = os.path.join(work, "driver.log")
    env = dict(os.environ)
    if os.environ.get("E2E_WINEDEBUG"):
        env["WINEDEBUG"] = os.environ["E2E_WINEDEBUG"]  # e.g. +loaddll: which DLLs came from where
    if world.native:
        # Native first, then Wine's own: how Windows searches for a DLL that is no KnownDLL.
        overrides = env.get("WINEDLLOVERRIDES", "")
        env["WINEDLLOVERRIDES"] = ";".join(filter(None, [overrides, ",".join(world.native) + "=n,b"]))
    with open(log_path, "wb") as log_file:
        driver = subprocess.Popen(
            ["timeout", "-k", "5", limit, "wine", os.environ["E2E_DRIVER"],
             "--exe", wine.win_path(os.path.join(world.medium, "mendlet.exe")),
             "--dir", wine.win_path(world.medium),
             "--steps", wine.win_path(steps_file),
             "--base", wine.win_path(fixtures_dir()),
             "--shots", wine.win_path(os.path.join(work, "shots")),
             "--host", wine.win_path(os.path.join(work, "host"))],
            stdin=subprocess.DEVNULL, stdout=log_file, stderr=subprocess.STDOUT, env=env)
    log = Log(log_path)
    while driver.poll() is None:
        log.show()
        answer_host(work, steps)
        time.sleep(0.05)
    log.show(final=True)
    if driver.returncode == 124:
        print(f"  FAIL: the driver did not finish within {limit} s")
    elif driver.returncode != 0:
        # A driver that Wine could not start prints nothing of its own: say so, and how it ended.
        print(f"  FAIL: the driver ended with exit status {driver.returncode}"
              + ("" if log.shown else ", having printed nothing"), flush=True)
    return driver.returncode


def keep_screenshots(work, name):
    out = os.path.join(os.environ["E2E_SHOTS"], name)
    shutil.rmtree(out, ignore_errors=True)
    os.makedirs(out)
    for bmp in sorted(glob.glob(os.path.join(work, "shots", "*.bmp"))):
        png = os.path.join(out, os.path.basename(bmp)[:-4] + ".png")
        converted = subprocess.run(["convert", bmp, "-strip", png], stderr=subprocess.DEVNULL)
        if converted.returncode != 0:
            shutil.copy(bmp, out)
        os.remove(bmp)
    if not os.listdir(out):
        os.rmdir(out)


def main(argv):
    grammar.latin1_output()
    if len(argv) != 3:
        print("usage: play.py WORK NAME", file=sys.stderr)
        return 2
    try:
        return run_driver(argv[1])
    finally:
        keep_screenshots(argv[1], argv[2])


if __name__ == "__main__":
    sys.exit(main(sys.argv))
