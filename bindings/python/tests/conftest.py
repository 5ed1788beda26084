"""Fixtures: the dbv command (DBV_CLI, else the default build's, the tour's
release build's, or the first on PATH) to write files with `dbv run` and to
read them as the command does."""
import os
import pathlib
import shutil
import subprocess

import pytest

ROOT = pathlib.Path(__file__).resolve().parents[3]


def _cli():
    path = os.environ.get("DBV_CLI")
    if not path:
        built = [ROOT / "build" / b / "dbv" for b in ("default", "release")]
        path = next((str(p) for p in built if os.access(p, os.X_OK)), None) or shutil.which("dbv") or str(built[0])
    if not os.access(path, os.X_OK):
        # The tests are about files the command wrote: without it they prove nothing.
        pytest.fail("the dbv command is not built (set DBV_CLI)", pytrace=False)
    return path


class Dir:
    """A directory of DBV files and the dbv command run in it."""

    def __init__(self, path, cli):
        self.path = path
        self.cli = cli

    def __truediv__(self, name):
        return self.path / name

    def dbv(self, *args, status=0):
        r = subprocess.run([self.cli, *map(str, args)], cwd=self.path, capture_output=True)
        assert status is None or r.returncode == status, r.stderr.decode(errors="replace")
        return r

    def run(self, script):
        """Runs a call script; its output lines."""
        (self.path / "script.prg").write_text(script, encoding="latin-1")
        return self.dbv("run", "script.prg").stdout.decode("latin-1").splitlines()

    def pointers(self, script):
        """Runs a script that prints HEX() pointers, one a line; their bytes."""
        return [bytes.fromhex(line.strip()) for line in self.run(script)]


@pytest.fixture
def d(tmp_path):
    return Dir(tmp_path, _cli())


@pytest.fixture
def perl_xbase():
    if shutil.which("perl") is None or subprocess.run(["perl", "-MXBase", "-e", "1"]).returncode != 0:
        pytest.skip("Perl's XBase module is not installed")
