#!/usr/bin/env bash
# Runs .ci/run in a minimal Debian 12 made afresh with debootstrap, so that a package that the
# set-up forgets, but this machine happens to have, shows up as a failure. Then installs the
# Debian package built there into a second, untouched copy of that minimal Debian as a user would
# (apt-get install with the package file; every dependency comes from the archive), and starts
# the installed /usr/bin/thread-viewer offscreen against the demo forum until it asks for the
# newest thread.
# Needs root and the package registry; takes several minutes and a few GiB under the scratch folder.
#
#   scripts/fresh-check.sh [parent-folder-for-the-scratch-roots]
set -euo pipefail
cd "$(dirname "$0")/.."

[ "$(id -u)" -eq 0 ] || { echo "fresh-check: needs root (debootstrap, chroot, mount)" >&2; exit 1; }
command -v debootstrap >/dev/null || apt-get install -y -q debootstrap
command -v git >/dev/null || { echo "fresh-check: needs git to take a clean copy of HEAD" >&2; exit 1; }

scratch=$(mktemp -d "${1:-/var/tmp}/fresh-check.XXXXXX")
root=$scratch/root
user_root=$scratch/user-root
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
unmount() {
    local r=$1
    umount -R -l "$r/dev" 2>/dev/null || true
    umount -R -l "$r/sys" 2>/dev/null || true
    umount "$r/proc" 2>/dev/null || true
}
clean_up() {
    [ -z "$viewer_pid" ] || stop "$viewer_pid"
    [ -z "$forum_pid" ] || stop "$forum_pid"
    unmount "$root"
    unmount "$user_root"
    # Never remove files through a mount that is still there: /dev is the machine's own.
    if findmnt -rn -o TARGET | grep -q "^$scratch"; then
        echo "fresh-check: mounts remain under $scratch; left in place" >&2
    else
        rm -rf "$scratch"
    fi
}
trap clean_up EXIT
mount_system() {
    local r=$1
    mount -t proc proc "$r/proc"
    mount --rbind /sys "$r/sys"
    mount --rbind /dev "$r/dev"
    # The web engine needs shared memory of its own inside the root.
    mount -t tmpfs -o size=2g tmpfs "$r/dev/shm"
}
in_root() {
    local r=$1
    shift
    chroot "$r" /usr/bin/env -i HOME=/root LANG=C.UTF-8 \
        PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin "$@"
}
elapsed() { echo $(($(date +%s) - $1)); }

t0=$(date +%s)
debootstrap --variant=minbase bookworm "$root" http://deb.debian.org/debian
cat > "$root/etc/apt/sources.list" <<'LIST'
deb http://deb.debian.org/debian bookworm main
deb http://deb.debian.org/debian bookworm-updates main
deb http://deb.debian.org/debian-security bookworm-security main
LIST
rm -f "$root"/var/lib/apt/lists/*Packages*
cp /etc/resolv.conf "$root/etc/resolv.conf"
# The user's machine: the same minimal Debian, before anything of ours touches it.
cp -a "$root" "$user_root"
debootstrap_s=$(elapsed "$t0")

t0=$(date +%s)
mount_system "$root"
git clone -q . "$root/root/thread-viewer"
in_root "$root" CI=true bash -c 'cd /root/thread-viewer && bash .ci/run' </dev/null
ci_s=$(elapsed "$t0")

# The package of the build that .ci/run has just tested.
build=/root/thread-viewer/build/default
in_root "$root" cpack --config "$build/CPackConfig.cmake" -G DEB -B /root/pkg >/dev/null </dev/null
deb=$(find "$root/root/pkg" -maxdepth 1 -name 'thread-viewer_*.deb' -print -quit)
[ -n "$deb" ] || { echo "fresh-check: cpack made no package" >&2; exit 1; }
base_url=$(sed -n 's/^FORUM_BASE_URL:STRING=//p' "$root$build/CMakeCache.txt")
cp "$deb" "$user_root/root/"
deb_name=$(basename "$deb")

t0=$(date +%s)
mount_system "$user_root"
before=$(in_root "$user_root" dpkg-query -W -f='${Package}\n' | wc -l)
in_root "$user_root" apt-get update -q </dev/null
in_root "$user_root" env DEBIAN_FRONTEND=noninteractive \
    apt-get install -y -q "/root/$deb_name" </dev/null >"$scratch/install.log" 2>&1 ||
    { tail -n 40 "$scratch/install.log"; echo "fresh-check: apt-get install failed" >&2; exit 1; }
grep -E '^(Need to get|After this operation|[0-9]+ upgraded)' "$scratch/install.log" || true
after=$(in_root "$user_root" dpkg-query -W -f='${Package}\n' | wc -l)
install_s=$(elapsed "$t0")
[ -x "$user_root/usr/bin/thread-viewer" ] ||
    { echo "fresh-check: the install left no /usr/bin/thread-viewer" >&2; exit 1; }

# The demo forum runs in the build root; both roots share the machine's loopback.
setsid chroot "$root" "$build/tools/demo-forum/demo-forum" --base-url "$base_url" \
    >"$scratch/forum.log" 2>&1 </dev/null &
forum_pid=$!
for _ in $(seq 1 100); do
    grep -q "listening" "$scratch/forum.log" && break
    sleep 0.1
done
grep -q "listening" "$scratch/forum.log" ||
    { cat "$scratch/forum.log"; echo "fresh-check: the demo forum did not start on $base_url" >&2; exit 1; }

start_ns=$(date +%s%N)
mkdir -p -m 700 "$user_root/run/viewer"
setsid chroot "$user_root" /usr/bin/env -i HOME=/root LANG=C.UTF-8 PATH=/usr/bin:/bin \
    XDG_RUNTIME_DIR=/run/viewer QT_QPA_PLATFORM=offscreen QTWEBENGINE_DISABLE_SANDBOX=1 \
    /usr/bin/thread-viewer >"$scratch/viewer.log" 2>&1 </dev/null &
viewer_pid=$!
for _ in $(seq 1 1200); do
    grep -q '^GET /thread-987-1-1.html' "$scratch/forum.log" && break
    kill -0 "$viewer_pid" 2>/dev/null || break
    sleep 0.1
done
if ! grep -q '^GET /thread-987-1-1.html' "$scratch/forum.log"; then
    echo "--- demo forum"; tail -n 20 "$scratch/forum.log"
    echo "--- viewer"; tail -n 40 "$scratch/viewer.log"
    echo "fresh-check: the installed viewer did not ask for thread 987 within 120 s" >&2
    exit 1
fi
start_ms=$((($(date +%s%N) - start_ns) / 1000000))
stop "$viewer_pid"
viewer_pid=

echo "fresh-check: debootstrap ${debootstrap_s} s, .ci/run ${ci_s} s"
echo "fresh-check: apt-get install $deb_name into a minimal Debian 12: ${install_s} s," \
    "$((after - before)) packages added to $before"
echo "fresh-check: the installed viewer asked for the newest thread after ${start_ms} ms"
