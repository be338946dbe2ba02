#!/usr/bin/env bash
# Set-up of both package sets, build and every test, as the user who runs it (root only to install
# packages, through sudo). Exits non-zero on any failure.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh test
cmake --preset default
cmake --build --preset default
ctest --preset default
