#!/usr/bin/env bash
# Set-up of both package sets, build and every test, as the user who runs it (root only to install
# packages, through sudo). Exits non-zero on any failure.
set -euo pipefail
cd "$(dirname "$0")/.."

# Through sudo, root would build in the user's tree, and the user's next run would fail on root's
# files. Root on its own (a container, CI) has no other user to build as.
if [ "$(id -u)" -eq 0 ] && [ -n "${SUDO_USER:-}" ] && [ "$SUDO_USER" != root ]; then
    echo "test: run scripts/test.sh as yourself ($SUDO_USER), without sudo: it asks for sudo itself, only to install packages" >&2
    exit 1
fi

bash scripts/setup.sh test
cmake --preset default
cmake --build --preset default
ctest --preset default
