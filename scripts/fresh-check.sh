#!/usr/bin/env bash
# Builds the Debian package in a fresh minimal Debian of the given release and has that release's
# lintian check it (no error, no warning). Then installs it with apt, as a user would (every
# dependency from the archive), into a second, untouched minimal Debian of the same release, and
# starts the installed /usr/bin/thread-viewer there as an ordinary user, with the web engine's
# sandbox on, offscreen against the demo forum, until it asks for the newest thread. The Debian 12
# package is installed and started on Debian 13 as well. The roots are made as
# scripts/lib/debian-root.sh says, from its cache.
# Needs root and the package registry; takes several minutes and a few GiB under /var/tmp.
#
#   scripts/fresh-check.sh bookworm|trixie [CMAKE-ARG...]
#
# CMAKE-ARGs go to the configure step, e.g. -DFORUM_BASE_URL=http://127.0.0.1:18095/ to let the
# demo forum listen on another port (the address must stay a loopback one).
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/lib/debian-root.sh

release=${1:-}
# Where the package must install and run: its own release and every later one.
case "$release" in
    bookworm) install_releases=(bookworm trixie) ;;
    trixie) install_releases=(trixie) ;;
    *) root_die "usage: $0 bookworm|trixie [CMAKE-ARG...]" ;;
esac
shift
root_check_tools

scratch=$(mktemp -d /var/tmp/thread-viewer-fresh-check.XXXXXX)
forum_pid=
viewer_pid=
stop() {
    # Signal the process group, then wait at most five seconds before the hard stop.
    local pid=$1
    kill -TERM -- "-$pid" 2>/dev/null || return 0
    for _ in $(seq 1 50); do
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.1
    done
    kill -KILL -- "-$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
}
clean_up() {
    [ -z "$viewer_pid" ] || stop "$viewer_pid"
    [ -z "$forum_pid" ] || stop "$forum_pid"
    root_remove "$scratch"
}
trap clean_up EXIT
fail() {
    local log
    for log in "$@"; do
        echo "--- ${log##*/}"
        tail -n 40 "$log"
    done
    exit 1
}
# root_run in a process group of its own, in the background.
root_start() {
    setsid bash -c '. scripts/lib/debian-root.sh && root_run "$@"' root-start "$@" </dev/null &
}
elapsed() { echo $(($(date +%s) - $1)); }

src=/src/thread-viewer
build_root=$scratch/build-$release
t0=$(date +%s)
root_make "$release" "$build_root"
root_copy_source . "$build_root$src"
root_debs_in "$release" "$build_root"
echo "fresh-check: set-up, build and package in a minimal $release (log: build.log)"
root_run "$build_root" "$src" bash -euc '
    bash scripts/setup.sh test
    cmake --preset default "$@"
    cmake --build --preset default --target thread-viewer thread-viewer-window viewer_documents demo-forum
    cpack --config build/default/CPackConfig.cmake -G DEB -B /pkg
' build "$@" >"$scratch/build.log" 2>&1 </dev/null ||
    { echo "fresh-check: the build in $release failed" >&2; fail "$scratch/build.log"; }
root_debs_out "$release" "$build_root"
build_s=$(elapsed "$t0")
deb=$(find "$build_root/pkg" -maxdepth 1 -name 'thread-viewer_*.deb' -print -quit)
[ -n "$deb" ] || root_die "cpack made no package"
deb_name=${deb##*/}

echo "fresh-check: lintian of $release on $deb_name:"
lintian_rc=0
root_run "$build_root" / lintian --fail-on error,warning "/pkg/$deb_name" >"$scratch/lintian.log" 2>&1 \
    </dev/null || lintian_rc=$?
grep -v '^running with root privileges' "$scratch/lintian.log" || true
if [ "$lintian_rc" -ne 0 ] || grep -q '^[EW]: ' "$scratch/lintian.log"; then
    root_die "lintian reports errors or warnings (exit $lintian_rc)"
fi
echo "fresh-check: lintian: no error, no warning"

# The demo forum runs in the build root; every root shares the machine's loopback.
base_url=$(sed -n 's/^FORUM_BASE_URL:STRING=//p' "$build_root$src/build/default/CMakeCache.txt")
[[ "$base_url" =~ ^http://127\.0\.0\.1:[0-9]+/$ ]] ||
    root_die "the package is built for $base_url; the demo forum needs a loopback address"
root_start "$build_root" / "$src/build/default/tools/demo-forum/demo-forum" --base-url "$base_url" \
    >"$scratch/forum.log" 2>&1
forum_pid=$!
for _ in $(seq 1 100); do
    grep -q "listening" "$scratch/forum.log" && break
    kill -0 "$forum_pid" 2>/dev/null || break
    sleep 0.1
done
grep -q "listening" "$scratch/forum.log" ||
    { echo "fresh-check: the demo forum did not start on $base_url (port in use?)" >&2; fail "$scratch/forum.log"; }

summary=()
for target in "${install_releases[@]}"; do
    user_root=$scratch/user-$target
    t0=$(date +%s)
    root_make "$target" "$user_root"
    cp "$deb" "$user_root/tmp/"
    root_debs_in "$target" "$user_root"
    before=$(root_run "$user_root" / dpkg-query -W -f='${Package}\n' </dev/null | wc -l)
    echo "fresh-check: apt-get install $deb_name into an untouched minimal $target (log: install-$target.log)"
    root_run "$user_root" / DEBIAN_FRONTEND=noninteractive bash -euc '
        apt-get update -q
        apt-get install -y -q "/tmp/$1"
    ' install "$deb_name" >"$scratch/install-$target.log" 2>&1 </dev/null ||
        { echo "fresh-check: apt-get install failed in $target" >&2; fail "$scratch/install-$target.log"; }
    grep -E '^(Need to get|After this operation|[0-9]+ upgraded)' "$scratch/install-$target.log" || true
    after=$(root_run "$user_root" / dpkg-query -W -f='${Package}\n' </dev/null | wc -l)
    install_s=$(elapsed "$t0")
    [ -x "$user_root/usr/bin/thread-viewer" ] || root_die "the install left no /usr/bin/thread-viewer in $target"

    # An ordinary user, with a home and a runtime folder of its own, as a desktop session gives.
    offset=$(wc -l <"$scratch/forum.log")
    start_ns=$(date +%s%N)
    root_start "$user_root" /tmp bash -euc '
        mkdir -m 700 /tmp/home /tmp/runtime
        chown nobody:nogroup /tmp/home /tmp/runtime
        as_user=(setpriv --reuid=nobody --regid=nogroup --clear-groups)
        "${as_user[@]}" unshare --user true ||
            { echo "no user namespaces for an ordinary user here: the engine sandbox cannot start"; exit 1; }
        exec "${as_user[@]}" env HOME=/tmp/home XDG_RUNTIME_DIR=/tmp/runtime LANG=C.UTF-8 \
            QT_QPA_PLATFORM=offscreen /usr/bin/thread-viewer
    ' >"$scratch/viewer-$target.log" 2>&1
    viewer_pid=$!
    asked() { tail -n +"$((offset + 1))" "$scratch/forum.log" | grep -q '^GET /thread-987-1-1.html'; }
    for _ in $(seq 1 1200); do
        asked && break
        kill -0 "$viewer_pid" 2>/dev/null || break
        sleep 0.1
    done
    asked || { echo "fresh-check: the installed viewer in $target did not ask for thread 987 within 120 s" >&2
               fail "$scratch/forum.log" "$scratch/viewer-$target.log"; }
    start_ms=$((($(date +%s%N) - start_ns) / 1000000))
    echo "fresh-check: what the demo forum served to the installed viewer in $target:"
    tail -n +"$((offset + 1))" "$scratch/forum.log" | grep '^GET ' | head -n 5
    # The engine's helper processes: started without --no-sandbox, they run in its sandbox.
    helpers=$(pgrep -a -g "$viewer_pid" QtWebEngineProc || true)
    [ -n "$helpers" ] || root_die "no engine helper process of the viewer in $target"
    if grep -q -- '--no-sandbox' <<<"$helpers"; then
        echo "$helpers"
        root_die "the engine's sandbox is off in $target"
    fi
    stop "$viewer_pid"
    viewer_pid=
    summary+=("$deb_name on $target: apt-get install ${install_s} s, $((after - before)) packages added to $before;
    the installed viewer, as nobody with the engine's sandbox on, asked for the newest thread after ${start_ms} ms")
done

echo "fresh-check: set-up, build and package in $release: ${build_s} s"
printf 'fresh-check: %s\n' "${summary[@]}"
