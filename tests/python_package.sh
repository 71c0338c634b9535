#!/bin/bash
# The Python package: its pytest suite against the built library; then, as a
# new user would with no network, the package built from a copy of the
# checkout (`pip install ./python`, `pip wheel ./python`) and from its sdist,
# each into a fresh virtual environment with the system's setuptools, wheel
# and CMake, and used with no MORVEL_LIBRARY: it must load the library it
# carries and write the bytes the tested library writes.
#
# usage: tests/python_package.sh LIBRARY SOURCE_DIR
set -euo pipefail
lib=$(realpath "$1")
src=$(realpath "$2")
py=python3
"$py" -c "import pytest, setuptools, wheel" 2>/dev/null || py=/usr/bin/python3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export CMAKE_BUILD_PARALLEL_LEVEL=${CMAKE_BUILD_PARALLEL_LEVEL:-2}

MORVEL_LIBRARY=$lib PYTHONPATH=$src/python "$py" -m pytest -q -p no:cacheprovider "$src/python/tests"

# What the package should write, from the library under test.
MORVEL_LIBRARY=$lib PYTHONPATH=$src/python "$py" -c "
import morvel, sys
morvel.optimize(sys.argv[1], sys.argv[2])
" "$src/examples/sample.pdf" "$work/expected.pdf"

# pip builds in the folder it is given: a copy keeps the checkout clean.
mkdir "$work/tree"
cp -r "$src/CMakeLists.txt" "$src/cmake" "$src/include" "$src/src" "$src/LICENSE" "$src/python" "$work/tree/"
rm -rf "$work/tree/python/build" "$work/tree/python/dist" "$work/tree/python/"*.egg-info

fresh_env() {  # fresh_env DIR: a virtual environment that sees only the system's packages
  "$py" -m venv --system-site-packages "$1"
}

uses_its_own_library() {  # uses_its_own_library VENV NAME
  mkdir "$work/run-$2"
  (cd "$work/run-$2" && env -u MORVEL_LIBRARY "$1/bin/python" -c "
import morvel, os, sys
morvel.optimize(sys.argv[1], 'out.pdf')
assert morvel.check('out.pdf')
carried = os.path.dirname(morvel.__file__)
assert os.path.dirname(morvel._lib._name) == carried, (morvel._lib._name, carried)
" "$src/examples/sample.pdf")
  cmp "$work/expected.pdf" "$work/run-$2/out.pdf"
}

pip_offline() {  # pip_offline VENV ARGS...: the system's build tools, no index
  local venv=$1; shift
  "$venv/bin/pip" "$@" -q --no-index --no-build-isolation
}

fresh_env "$work/from-checkout"
pip_offline "$work/from-checkout" install "$work/tree/python"
uses_its_own_library "$work/from-checkout" checkout

pip_offline "$work/from-checkout" wheel --no-deps -w "$work/wheels" "$work/tree/python"
wheels=("$work"/wheels/*.whl)
[ ${#wheels[@]} -eq 1 ] || { echo "expected one wheel: ${wheels[*]}"; exit 1; }
case $(basename "${wheels[0]}") in
  morvel-*-py3-none-*.whl) ;;
  *) echo "the wheel should serve every Python 3: ${wheels[0]}"; exit 1 ;;
esac
"$py" -c "
import sys, zipfile
names = zipfile.ZipFile(sys.argv[1]).namelist()
assert 'morvel/libmorvel.so.0' in names, names
" "${wheels[0]}"
fresh_env "$work/from-wheel"
pip_offline "$work/from-wheel" install "${wheels[0]}"
uses_its_own_library "$work/from-wheel" wheel

(cd "$work/tree/python" && "$py" -c "
from setuptools import build_meta
import sys
build_meta.build_sdist(sys.argv[1])
" "$work/sdist" >/dev/null)
fresh_env "$work/from-sdist"
pip_offline "$work/from-sdist" install "$work"/sdist/morvel-*.tar.gz
uses_its_own_library "$work/from-sdist" sdist
echo "python package ok"
