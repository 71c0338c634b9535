#!/bin/bash
# Runs tests/dask_recipe_test.py with a Python that has Dask's distributed
# scheduler (Debian: python3-distributed, which the test command installs).
#
# usage: tests/dask_recipe.sh LIBRARY SOURCE_DIR
set -euo pipefail
py=python3
"$py" -c "import distributed, fsspec" 2>/dev/null || py=/usr/bin/python3
"$py" -c "import distributed, fsspec" 2>/dev/null ||
  { echo "Dask's distributed scheduler is not installed (Debian: python3-distributed)"; exit 1; }
src=$(realpath "$2")
export MORVEL_LIBRARY=$(realpath "$1")
export PYTHONPATH=$src/python:$src/examples
exec "$py" "$src/tests/dask_recipe_test.py" "$src"
