"""Builds the morvel shared library with CMake and puts it inside the package.

The package stays pure Python over ctypes, so one wheel serves every Python 3
version; what makes the wheel platform-specific is only the library beside
`__init__.py`, which `_load` finds there before it looks anywhere else.

The library's sources are taken from `lib-src/` in an sdist, and from the
folder above this one in a checkout. Building needs CMake 3.20 or later and a
C++20 compiler; `CMAKE_BUILD_PARALLEL_LEVEL` and `CMAKE_GENERATOR` are honoured
as CMake itself honours them, and `MORVEL_CMAKE_ARGS` adds configure options.
"""

import os
import shlex
import shutil
import subprocess
from pathlib import Path

from setuptools import Distribution, setup
from setuptools.command.build_py import build_py
from setuptools.command.sdist import sdist

try:
    from setuptools.command.bdist_wheel import bdist_wheel
except ImportError:
    from wheel.bdist_wheel import bdist_wheel

HERE = Path(__file__).resolve().parent

# What configuring and building the library alone reads from the project.
LIBRARY_PARTS = ("CMakeLists.txt", "cmake", "include", "src", "LICENSE")

# The names the library gets from CMake, as the package's loader looks for them.
LIBRARY_FILES = ("libmorvel.so.0", "libmorvel.dylib", "morvel.dll")


def library_sources() -> Path:
    for root in (HERE / "lib-src", HERE.parent):
        if (root / "CMakeLists.txt").is_file() and (root / "include" / "morvel.h").is_file():
            return root
    raise SystemExit(
        "morvel: the library's sources are missing: build from a checkout of the project "
        "(python/ beside src/) or from an sdist (which carries them in lib-src/)"
    )


def run(command) -> None:
    print(" ".join(shlex.quote(str(part)) for part in command), flush=True)
    subprocess.run(command, check=True)


def build_library(build_dir: Path) -> Path:
    if shutil.which("cmake") is None:
        raise SystemExit("morvel: building the package needs CMake 3.20 or later (Debian: cmake)")
    configure = ["cmake", "-S", library_sources(), "-B", build_dir,
                 "-DCMAKE_BUILD_TYPE=Release", "-DMORVEL_BUILD_TESTS=OFF",
                 "-DMORVEL_BUILD_CLI=OFF", "-DMORVEL_INSTALL=OFF"]
    if "CMAKE_GENERATOR" not in os.environ and shutil.which("ninja") and not (build_dir / "CMakeCache.txt").exists():
        configure += ["-G", "Ninja"]
    configure += shlex.split(os.environ.get("MORVEL_CMAKE_ARGS", ""))
    run(configure)
    build = ["cmake", "--build", build_dir, "--target", "morvel", "--config", "Release"]
    if "CMAKE_BUILD_PARALLEL_LEVEL" not in os.environ:
        build += ["--parallel", str(os.cpu_count() or 1)]
    run(build)
    for name in LIBRARY_FILES:
        for found in sorted(build_dir.rglob(name)):
            return found
    raise SystemExit(f"morvel: CMake built no library named any of {', '.join(LIBRARY_FILES)} in {build_dir}")


class BuildWithLibrary(build_py):
    """Copies the Python files as usual, then the freshly built library beside them."""

    def run(self) -> None:
        super().run()
        build_temp = Path(self.get_finalized_command("build").build_temp)
        library = build_library(build_temp.resolve() / "morvel-library")
        destination = Path(self.build_lib) / "morvel"
        destination.mkdir(parents=True, exist_ok=True)
        # The file the link points at, under the link's name: wheels hold no links.
        target = destination / library.name
        shutil.copyfile(library, target)
        os.chmod(target, 0o755)


class SdistWithSources(sdist):
    """Carries the library's sources, which live outside this folder in a checkout."""

    def make_release_tree(self, base_dir, files) -> None:
        super().make_release_tree(base_dir, files)
        sources = library_sources()
        for part in LIBRARY_PARTS:
            origin = sources / part
            copy = Path(base_dir) / "lib-src" / part
            if origin.is_dir():
                shutil.copytree(origin, copy, ignore=shutil.ignore_patterns("__pycache__", "*.pyc"))
            else:
                copy.parent.mkdir(parents=True, exist_ok=True)
                shutil.copyfile(origin, copy)


class WithLibrary(Distribution):
    """Installed where platform-specific files go, for the library it carries."""

    def has_ext_modules(self) -> bool:
        return True


class PlatformWheel(bdist_wheel):
    """py3-none-PLATFORM: any Python 3 (ctypes, no extension module), one platform (the library)."""

    def get_tag(self):
        return "py3", "none", super().get_tag()[2]


setup(
    packages=["morvel"],
    package_data={"morvel": ["py.typed"]},
    distclass=WithLibrary,
    cmdclass={"build_py": BuildWithLibrary, "sdist": SdistWithSources, "bdist_wheel": PlatformWheel},
)
