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
# one, and otherwise stops with the command to run as root.
set -euo pipefail

run_packages=(
    # toolchain
    g++ cmake ninja-build pkg-config make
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

sudo=()
if [ "$(id -u)" -ne 0 ]; then
    if ! command -v sudo >/dev/null; then
        # The command for root's shell, by absolute path: quoted for su's shell, and again for
        # the user's where the path itself needs single quotes.
        self=$(printf '%q %s' "$(cd "$(dirname "$0")" && pwd -P)/${0##*/}" "$set_name")
        if [[ "$self" == *\'* ]]; then
            command="su -c $(printf '%q' "$self")"
        else
            command="su -c '$self'"
        fi
        echo "setup: packages of the $set_name set are missing and there is no sudo here; as root, run:  $command" >&2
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
