# Minimal Debian roots for the checks that must not see this machine's packages: sourced by
# scripts/in-fresh-root.sh and scripts/fresh-check.sh. Needs root, debootstrap and the package
# registry.
#
# Cache, under $VIEWER_ROOT_CACHE (/var/cache/thread-viewer):
#   base/RELEASE-KEY/  the minimal Debian as debootstrap made it, KEY naming the mirror's Release
#                      file of RELEASE. Never used in place: every root is a fresh copy of it, with
#                      no package lists, so that the set-up still installs everything itself.
#   debs/RELEASE/      the .deb files of the last root of RELEASE whose command passed, with
#                      their SHA-256. They only save downloads: apt installs the versions that its
#                      fresh package lists name, and fetches those that the cache lacks.

VIEWER_ROOT_CACHE=${VIEWER_ROOT_CACHE:-/var/cache/thread-viewer}
ROOT_PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin

root_die() {
    echo "${0##*/}: $*" >&2
    exit 1
}

# The Debian mirror that this machine's apt uses, and its security archive beside it.
root_mirror() {
    local url
    url=$(cat /etc/apt/sources.list /etc/apt/sources.list.d/*.list /etc/apt/sources.list.d/*.sources \
        2>/dev/null | grep -v '^[[:space:]]*#' | grep -oE 'https?://[^ ]+/debian/?( |$)' | head -n 1)
    url=${url%% }
    echo "${url%/}" | grep . || echo http://deb.debian.org/debian
}

# bookworm on a Debian 13 machine, trixie on any other.
root_other_release() {
    local codename
    codename=$(. /etc/os-release && echo "${VERSION_CODENAME:-}")
    if [ "$codename" = trixie ]; then echo bookworm; else echo trixie; fi
}

root_check_tools() {
    [ "$(id -u)" -eq 0 ] || root_die "needs root (debootstrap, mount namespaces)"
    command -v debootstrap >/dev/null ||
        DEBIAN_FRONTEND=noninteractive apt-get install -y -q debootstrap </dev/null ||
        root_die "cannot install debootstrap"
}

# Prints the cached minimal Debian of RELEASE, making it first when the mirror's Release file has
# changed since the last one (or there is none).
root_base() {
    local release=$1 mirror key tmp base
    mirror=$(root_mirror)
    mkdir -p "$VIEWER_ROOT_CACHE/base"
    tmp=$(mktemp "$VIEWER_ROOT_CACHE/base/.InRelease.XXXXXX")
    /usr/lib/apt/apt-helper -o APT::Sandbox::User=root download-file \
        "$mirror/dists/$release/InRelease" "$tmp" >/dev/null 2>&1 ||
        { rm -f "$tmp"; root_die "cannot fetch the Release file of $release from $mirror"; }
    key=$(sha256sum "$tmp" | cut -c 1-16)
    rm -f "$tmp"
    base=$VIEWER_ROOT_CACHE/base/$release-$key
    if [ ! -d "$base" ]; then
        tmp=$(mktemp -d "$VIEWER_ROOT_CACHE/base/.new-$release.XXXXXX")
        echo "${0##*/}: debootstrap $release from $mirror into the cache" >&2
        debootstrap --variant=minbase "$release" "$tmp" "$mirror" >"$tmp.log" 2>&1 ||
            { tail -n 20 "$tmp.log" >&2; rm -rf "$tmp" "$tmp.log"; root_die "debootstrap $release failed"; }
        rm -f "$tmp.log" "$tmp"/var/cache/apt/archives/*.deb "$tmp"/var/lib/apt/lists/*_*
        chmod 755 "$tmp"
        # No service starts inside: nothing outlives the command that a root runs.
        printf '#!/bin/sh\nexit 101\n' >"$tmp/usr/sbin/policy-rc.d"
        chmod 755 "$tmp/usr/sbin/policy-rc.d"
        # Whole or not at all: a base appears under its name only once debootstrap has finished.
        mv -T "$tmp" "$base" 2>/dev/null || rm -rf "$tmp"
        find "$VIEWER_ROOT_CACHE/base" -mindepth 1 -maxdepth 1 -name "$release-*" \
            ! -name "${base##*/}" -exec rm -rf {} +
    fi
    echo "$base"
}

# Makes DEST a fresh copy of the minimal Debian of RELEASE, with its archive in apt's sources.
root_make() {
    local release=$1 dest=$2 mirror base
    mirror=$(root_mirror)
    base=$(root_base "$release") && [ -d "$base" ] || exit 1
    mkdir -p "$dest"
    cp -a "$base/." "$dest/"
    chmod 755 "$dest"
    cat >"$dest/etc/apt/sources.list" <<LIST
deb $mirror $release main
deb $mirror $release-updates main
deb ${mirror%/debian}/debian-security $release-security main
LIST
    cp /etc/resolv.conf "$dest/etc/resolv.conf"
}

# Runs COMMAND inside ROOT, in folder DIR, with only PATH, HOME and the NAME=value words given.
# The root gets mount and process namespaces of its own and becomes their root by pivot_root, not
# chroot: the kernel grants user namespaces (the web engine's sandbox) only where a process's root
# is its mount namespace's root. Its mounts (proc, sys, dev, a shared-memory tmpfs) exist only in
# there, so they go, as does every process left inside, when the command ends. The network, and
# with it the loopback ports and abstract X sockets, is the machine's.
#   root_run ROOT DIR [NAME=value...] COMMAND [ARG...]
root_run() {
    local root=$1 dir=$2
    shift 2
    unshare --mount --pid --kill-child --propagation private -- bash -euc '
        r=$1 dir=$2
        shift 2
        mount --bind "$r" "$r"
        mount -t proc proc "$r/proc"
        mount --rbind /sys "$r/sys"
        mount --rbind /dev "$r/dev"
        mount -t tmpfs -o size=2g,mode=1777 tmpfs "$r/dev/shm"
        cd "$r"
        pivot_root . .
        umount -l .
        cd /
        # As process 1 this shell ignores signals; the command, its child, does not.
        rc=0
        /usr/bin/env -i -C "$dir" HOME=/root PATH="$ROOT_PATH" "$@" || rc=$?
        exit "$rc"
    ' root-run "$root" "$dir" "$@"
}
export ROOT_PATH

# The .deb files of the cache into ROOT's apt archive (as links when the cache and the root share a
# file system): root_debs_in RELEASE ROOT. apt takes a file there of the right name and size as
# it is, so only the files whose bytes still match the SHA-256 that the cache noted go in; apt
# fetches the others.
root_debs_in() {
    local cache=$VIEWER_ROOT_CACHE/debs/$1 archives=$2/var/cache/apt/archives
    [ -f "$cache/SHA256SUMS" ] || return 0
    (
        cd "$cache"
        sha256sum -c SHA256SUMS 2>/dev/null | sed -n 's/: OK$//p' >"$archives/.cached"
        xargs -r -d '\n' cp -l -t "$archives" <"$archives/.cached" 2>/dev/null ||
            xargs -r -d '\n' cp -n -t "$archives" <"$archives/.cached" 2>/dev/null
    ) || true
    rm -f "$archives/.cached"
}
# After a command that passed in ROOT: root_debs_out RELEASE ROOT makes the cache of RELEASE the
# .deb files in ROOT's apt archive (each fetched and checked there by apt, or checked on the way
# in), with their SHA-256.
root_debs_out() {
    local cache=$VIEWER_ROOT_CACHE/debs/$1 archives=$2/var/cache/apt/archives new old
    mkdir -p "$VIEWER_ROOT_CACHE/debs"
    new=$(mktemp -d "$VIEWER_ROOT_CACHE/debs/.new-$1.XXXXXX")
    find "$archives" -maxdepth 1 -name '*.deb' -exec cp -l -t "$new" {} + 2>/dev/null ||
        find "$archives" -maxdepth 1 -name '*.deb' -exec cp -f -t "$new" {} +
    (cd "$new" && find . -maxdepth 1 -name '*.deb' -printf '%f\0' | sort -z | xargs -0 -r sha256sum) \
        >"$new/SHA256SUMS"
    # The old cache goes aside whole, and the new one takes its name whole.
    old=$(mktemp -d "$VIEWER_ROOT_CACHE/debs/.old-$1.XXXXXX")
    [ ! -d "$cache" ] || mv -T "$cache" "$old"
    mv -T "$new" "$cache" 2>/dev/null || rm -rf "$new"
    rm -rf "$old"
}

# Copies this source tree, without its build folders and git data, to DEST.
root_copy_source() {
    local src=$1 dest=$2
    mkdir -p "$dest"
    tar -C "$src" --exclude=./build --exclude=./.git --exclude=./.cache -cf - . | tar -C "$dest" -xf -
}

# Removes a scratch folder once nothing is mounted below it (root_run's mounts never are, outside
# its own namespace; this guards against anything else).
root_remove() {
    local scratch=$1
    if findmnt -rn -o TARGET | grep -q "^$scratch"; then
        echo "${0##*/}: mounts remain under $scratch; left in place" >&2
    else
        rm -rf "$scratch"
    fi
}
