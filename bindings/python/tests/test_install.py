"""pip installs the package offline, with the extension built by the
project's CMake build, into a new virtual environment and into a user's
site, and each imports it from there. DBV_BUILD_DIR (set by ctest) builds in
an existing build tree; without it the install builds in its own."""
import os
import pathlib
import subprocess
import sys

import pytest

PACKAGE = pathlib.Path(__file__).resolve().parents[1]

USE = """
import pathlib, sys
import dbv, dbv.dbfread
where = pathlib.Path(dbv.__file__).resolve()
assert pathlib.Path(sys.argv[1]).resolve() in where.parents, where
with dbv.open(sys.argv[2], "r+") as f:
    with f.batch():
        p = f.put("installed")
with dbv.open(sys.argv[2]) as f:
    assert f.get(p) == "installed"
    assert f.check() == []
print(where)
"""


def base_python():
    base = getattr(sys, "_base_executable", None)
    return base if base and os.path.exists(base) else sys.executable


def environment(folder, **extra):
    env = {k: v for k, v in os.environ.items() if not k.startswith(("PYTHON", "PIP_"))}
    env.update(PIP_NO_CACHE_DIR="1", PIP_DISABLE_PIP_VERSION_CHECK="1", PYTHONDONTWRITEBYTECODE="1",
               DBV_TEST_DIR=str(folder), **extra)
    return env


def run(args, env):
    # In the new folder, away from any folder named dbv (the build tree's package, say) that would come first.
    r = subprocess.run([str(a) for a in args], env=env, capture_output=True, text=True, cwd=env["DBV_TEST_DIR"])
    assert r.returncode == 0, r.stdout + r.stderr
    return r.stdout


def install(python, env, *options):
    run([python, "-m", "pip", "install", "--no-build-isolation", "--no-index", *options, PACKAGE], env)


def test_into_a_virtual_environment(tmp_path):
    venv = tmp_path / "venv"
    env = environment(tmp_path)
    run([base_python(), "-m", "venv", "--system-site-packages", venv], env)
    python = venv / "bin" / "python"
    install(python, env)
    run([python, "-c", USE, venv, tmp_path / "V.DBV"], env)


def test_into_the_users_site(tmp_path):
    python = base_python()
    env = environment(tmp_path, PYTHONUSERBASE=str(tmp_path / "user"), HOME=str(tmp_path))
    if subprocess.run([python, "-c", "import site, sys; sys.exit(not site.ENABLE_USER_SITE)"], env=env).returncode:
        pytest.skip("%s has no user site" % python)
    # Debian marks its interpreter as managed by apt: a user's site is the user's own.
    install(python, env, "--user", "--break-system-packages")
    run([python, "-c", USE, tmp_path / "user", tmp_path / "U.DBV"], env)
