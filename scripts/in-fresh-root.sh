#!/usr/bin/env bash
# Runs a command (by default the test command, scripts/test.sh) on a copy of this source tree in a
# fresh minimal Debian of the given release, made with debootstrap from this machine's Debian
# mirror: a package that the set-up forgets, but this machine happens to have, shows up as a
# failure. The command sees only PATH and HOME. The minimal Debian and apt's downloads are cached
# (scripts/lib/debian-root.sh says how); the root itself is thrown away afterwards.
# Needs root and the package registry.
#
#   scripts/in-fresh-root.sh [bookworm|trixie] [COMMAND [ARG...]]
#
# The release defaults to the other one than this machine's (trixie on Debian 12). The command runs
# in /src/thread-viewer inside the root, e.g. scripts/in-fresh-root.sh trixie bash -c 'bash scripts/setup.sh test
# && cmake --preset default -DFORUM_BASE_URL=http://127.0.0.1:18095/ && bash scripts/test.sh'
# to test a build for another port.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/lib/debian-root.sh

release=$(root_other_release)
case "${1:-}" in
    bookworm | trixie) release=$1; shift ;;
    -*) root_die "usage: $0 [bookworm|trixie] [COMMAND [ARG...]]" ;;
esac
[ $# -gt 0 ] || set -- bash scripts/test.sh
root_check_tools

scratch=$(mktemp -d /var/tmp/thread-viewer-root.XXXXXX)
trap 'root_remove "$scratch"' EXIT
root=$scratch/root

t0=$(date +%s)
root_make "$release" "$root"
root_copy_source . "$root/src/thread-viewer"
root_debs_in "$release" "$root"
make_s=$(($(date +%s) - t0))

t0=$(date +%s)
rc=0
root_run "$root" /src/thread-viewer "$@" </dev/null || rc=$?
run_s=$(($(date +%s) - t0))
# The .debs of a passing run become the cache; a failing run leaves it as it was.
[ "$rc" -ne 0 ] || root_debs_out "$release" "$root"

echo "${0##*/}: $release root made in ${make_s} s; '$*' took ${run_s} s and exited $rc"
exit "$rc"
