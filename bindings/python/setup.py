"""Builds the package's extension module with the project's own CMake build,
for the interpreter that runs pip, and installs it with the Python parts.

The build goes to build/python-TAG-ID in the project (TAG the interpreter's
cache tag, ID one of its base executable), kept between installs, so that
an install after a change builds only what changed. DBV_BUILD_DIR names an
existing build tree of the project to build the module in instead (a
configured build/default, say): it must have been configured for the same
interpreter.
"""
import hashlib
import os
import pathlib
import re
import shutil
import subprocess
import sys
import sysconfig

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

HERE = pathlib.Path(__file__).resolve().parent
ROOT = HERE.parents[1]


def version():
    match = re.search(r"project\(dbv VERSION ([0-9.]+)", (ROOT / "CMakeLists.txt").read_text())
    if not match:
        sys.exit("setup.py: %s is not the dbv project's (no project version)" % ROOT)
    return match.group(1)


def interpreter():
    # A virtual environment's interpreter may go with it: the build tree keeps its base.
    base = getattr(sys, "_base_executable", None)
    return base if base and os.path.exists(base) else sys.executable


class CMakeBuild(build_ext):
    def build_extension(self, ext):
        suffix = sysconfig.get_config_var("EXT_SUFFIX")
        given = os.environ.get("DBV_BUILD_DIR")
        if given:
            build = pathlib.Path(given).resolve()
            if not (build / "CMakeCache.txt").exists():
                sys.exit("setup.py: DBV_BUILD_DIR=%s is no configured build tree of the project" % given)
        else:
            python = interpreter()
            key = hashlib.sha1(os.path.realpath(python).encode()).hexdigest()[:8]
            build = ROOT / "build" / ("python-%s-%s" % (sys.implementation.cache_tag, key))
            if not (build / "CMakeCache.txt").exists():
                generator = ["-G", "Ninja"] if shutil.which("ninja") else []
                self.run_cmake(["-S", str(ROOT), "-B", str(build), *generator, "-DCMAKE_BUILD_TYPE=Release",
                                "-DDBV_BUILD_TESTS=OFF", "-DDBV_BUILD_CLI=OFF", "-DDBV_HARBOUR=OFF",
                                "-DDBV_PYTHON=ON", "-DPython3_EXECUTABLE=" + python])
        self.run_cmake(["--build", str(build), "--target", "dbv_python"])
        built = build / "bindings" / "python" / "dbv" / ("_dbv" + suffix)
        if not built.exists():
            sys.exit("setup.py: %s holds no module for this interpreter (%s); configure it with "
                     "-DPython3_EXECUTABLE=%s" % (build, "_dbv" + suffix, sys.executable))
        target = pathlib.Path(self.get_ext_fullpath(ext.name))
        target.parent.mkdir(parents=True, exist_ok=True)
        shutil.copyfile(built, target)

    @staticmethod
    def run_cmake(args):
        if shutil.which("cmake") is None:
            sys.exit("setup.py: the module is built with CMake (Debian: scripts/setup installs it)")
        subprocess.run(["cmake", *args], check=True)


setup(
    version=version(),
    packages=["dbv"],
    ext_modules=[Extension("dbv._dbv", sources=[])],
    cmdclass={"build_ext": CMakeBuild},
    zip_safe=False,
)
