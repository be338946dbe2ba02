#!/usr/bin/env bash
# Installs, only when missing and without questions, the packages of Debian 12 or 13 of one set:
#
#   scripts/setup.sh run    what building and running the viewer and the demo forum need
#   scripts/setup.sh test   the run set and what the tests, benchmarks and package checks need
#                           (also without a name)
#
#   scripts/setup.sh --list run|test   prints the set's own packages, one a line
#
# Safe to run again. Needs root only when something is missing: it then uses sudo where there is
# one that lets the user in (asking for the password where sudo does), and otherwise stops with
# the command to run as root, before sudo asks for anything.
set -euo pipefail

run_packages=(
    # toolchain
    g++ cmake ninja-build pkg-config
    # the program
    qt6-base-dev qt6-qpa-plugins qt6-webengine-dev libqt6webenginecore6-bin libcurl4-openssl-dev zlib1g-dev
    libxcb1-dev
    fonts-noto-cjk qt6-translations-l10n ca-certificates
)
# Each set's second list is installed without what its packages recommend.
run_lean_packages=(
    # Qt's Wayland platform and its title-bar decoration
    qt6-wayland
)
test_packages=(
    # tests and benchmarks
    libgtest-dev libgmock-dev libbenchmark-dev tinyproxy-bin curl openssl
    # an https forum: TLS in the test servers, and the web engine's certificate database
    libssl-dev libnss3-tools
    # the window on a real X server: the server, two window managers and the tools that measure
    xvfb openbox icewm xdotool wmctrl x11-utils x11-xserver-utils
    # a screen reader's view: the desktop's accessibility bus and libatspi's Python bindings
    at-spi2-core gir1.2-atspi-2.0 python3-gi
    # packaging and its checks
    dpkg-dev file desktop-file-utils appstream lintian groff-base man-db
)
# What a compositor recommends is most of a desktop.
test_lean_packages=(
    # Wayland sessions: GNOME's compositor and weston, both headless, with Xwayland; mutter's
    # D-Bus session
    mutter weston xwayland dbus-daemon
)

set_name=${1:-test}
case "$set_name" in
    run)
        packages=("${run_packages[@]}")
        lean_packages=("${run_lean_packages[@]}") ;;
    test)
        packages=("${run_packages[@]}" "${test_packages[@]}")
        lean_packages=("${run_lean_packages[@]}" "${test_lean_packages[@]}") ;;
    --list)
        # scripts/setup.sh --list run|test: the set's own packages, one a line.
        case "${2:-}" in
            run) printf '%s\n' "${run_packages[@]}" "${run_lean_packages[@]}" ;;
            test) printf '%s\n' "${test_packages[@]}" "${test_lean_packages[@]}" ;;
            *) echo "usage: $0 --list run|test" >&2; exit 2 ;;
        esac
        exit 0 ;;
    *)
        echo "usage: $0 [run|test] | --list run|test" >&2
        exit 2 ;;
esac

missing_of() {
    local p
    for p in "$@"; do
        if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q '^install ok installed$'; then
            echo "$p"
        fi
    done
}
mapfile -t missing < <(missing_of "${packages[@]}")
mapfile -t missing_lean < <(missing_of "${lean_packages[@]}")
[ ${#missing[@]} -eq 0 ] && [ ${#missing_lean[@]} -eq 0 ] && exit 0

# The command for root's shell, by absolute path: quoted for su's shell, and again for the user's
# where the path itself needs single quotes.
as_root_command() {
    local self
    self=$(printf '%q %s' "$(cd "$(dirname "$0")" && pwd -P)/${0##*/}" "$set_name")
    if [[ "$self" == *\'* ]]; then
        echo "su -c $(printf '%q' "$self")"
    else
        echo "su -c '$self'"
    fi
}
# Whether sudo would let this user in. A user it knows without a password, or whose password is
# still remembered, passes at once; one that must type a password is told so ("a password is
# required") and gets sudo's prompt below. A user that sudo refuses whatever the password (outside
# the sudo group, the first user of an install with a root password) is told that at -v, before
# any prompt; the text is sudo's own, read in the C locale.
sudo_refuses() {
    local said
    sudo -n true </dev/null >/dev/null 2>&1 && return 1
    said=$(LC_ALL=C sudo -n -v 2>&1 </dev/null) || true
    [[ "$said" == *"may not run sudo"* ]]
}

sudo=()
if [ "$(id -u)" -ne 0 ]; then
    if ! command -v sudo >/dev/null; then
        echo "setup: packages of the $set_name set are missing and there is no sudo here; as root, run:  $(as_root_command)" >&2
        exit 1
    fi
    if sudo_refuses; then
        echo "setup: packages of the $set_name set are missing and sudo does not let $(id -un) in; as root, run:  $(as_root_command)" >&2
        exit 1
    fi
    # sudo passes no variable of ours on by itself.
    sudo=(sudo env DEBIAN_FRONTEND=noninteractive)
fi
echo "setup: installing ${missing[*]} ${missing_lean[*]}"
export DEBIAN_FRONTEND=noninteractive
# Package lists are empty on a fresh machine; refresh them once, and again if an install fails.
if [ -z "$(find /var/lib/apt/lists -maxdepth 1 -name '*Packages*' -print -quit 2>/dev/null)" ]; then
    "${sudo[@]}" apt-get update -q
fi
apt_install() {
    if ! "${sudo[@]}" apt-get install -y -q "$@"; then
        "${sudo[@]}" apt-get update -q
        "${sudo[@]}" apt-get install -y -q "$@"
    fi
}
[ ${#missing[@]} -eq 0 ] || apt_install "${missing[@]}"
[ ${#missing_lean[@]} -eq 0 ] || apt_install --no-install-recommends "${missing_lean[@]}"
