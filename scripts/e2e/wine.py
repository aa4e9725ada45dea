"""The runner's view of the Wine environment that scripts/wine_env.sh starts: paths, and the
drive and registry helpers of wine_env.sh, called rather than copied so that what Wine needs
is known in one place. Needs the environment that wine_env_start exported."""

import os
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
WINE_ENV = os.path.join(os.path.dirname(HERE), "wine_env.sh")
GAME_KEY = r"HKLM\Software\Brixomund\TamselQuorridge"
STEP_TIMEOUT = os.environ.get("WINE_STEP_TIMEOUT", "60")


class WineError(Exception):
    pass


def prefix():
    return os.environ["WINEPREFIX"]


def unix_path(win):
    r"""Unix path of a Windows path on a mapped drive: C:\Games\X -> $WINEPREFIX/dosdevices/c:/Games/X"""
    return f"{prefix()}/dosdevices/{win[0].lower()}:{win[2:].replace(chr(92), '/')}"


def win_path(path):
    """Windows path of a Unix path, through drive Z: (the whole Unix file system)."""
    return "Z:" + os.path.realpath(path).replace("/", "\\")


def _args(args):
    # Bytes, so that a value with any byte reaches Wine as the scenario wrote it.
    return [a.encode("latin-1") if isinstance(a, str) else a for a in args]


def call(function, *args, capture=False):
    """Runs a function of wine_env.sh (each of them wraps its Wine steps in a timeout); a
    failure carries what the function said of it."""
    result = subprocess.run(
        _args(["bash", "-c", 'source "$1" && shift && "$@"', "wine_env", WINE_ENV, function, *args]),
        stdin=subprocess.DEVNULL,
        stdout=subprocess.PIPE if capture else None,
        stderr=subprocess.PIPE,
    )
    said = result.stderr.decode("latin-1").strip().splitlines()
    if result.returncode != 0:
        # What Wine said before our own last line, so that a rare failure can be read later.
        for line in said[:-1]:
            print(f"  {line}", file=sys.stderr)
        raise WineError(said[-1].removeprefix("wine_env: ") if said else f"{function} failed")
    return result.stdout.decode("latin-1") if capture else None


def record_get(name):
    """A value of the game's record, or None when it (or the key) is absent."""
    try:
        return call("wine_game_record_get", name, capture=True).removesuffix("\n")
    except WineError:
        return None


def record_dump():
    """The whole record as `reg query` lists it, for comparing before and after."""
    result = subprocess.run(
        ["timeout", "-k", "5", STEP_TIMEOUT, "wine", "reg", "query", GAME_KEY, "/s", "/reg:32"],
        stdin=subprocess.DEVNULL,
        stdout=subprocess.PIPE,
        stderr=subprocess.DEVNULL,
    )
    return result.stdout.decode("latin-1").replace("\r", "")
