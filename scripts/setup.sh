#!/usr/bin/env bash
# Installs, only when missing and without questions, every package of Debian 12 or 13 that the
# build, the program and its tests need. Safe to run again. Needs root, or sudo, when something is
# missing.
set -euo pipefail

packages=(
    # toolchain
    g++ cmake ninja-build pkg-config make
    # the program
    qt6-base-dev qt6-qpa-plugins qt6-webengine-dev libqt6webenginecore6-bin libcurl4-openssl-dev zlib1g-dev
    libxcb1-dev
    fonts-noto-cjk qt6-translations-l10n ca-certificates
    # tests and benchmarks
    libgtest-dev libgmock-dev libbenchmark-dev tinyproxy-bin curl openssl
    # an https forum: TLS in the test servers, and the web engine's certificate database
    libssl-dev libnss3-tools
    # the window on a real X server: the server, two window managers and the tools that measure
    xvfb openbox icewm xdotool wmctrl x11-utils x11-xserver-utils
    # packaging and its checks
    dpkg-dev file desktop-file-utils appstream lintian groff-base man-db
)
# Installed without what they recommend, which for a compositor is most of a desktop.
lean_packages=(
    # Wayland sessions: GNOME's compositor and weston, both headless, with Xwayland; mutter's
    # D-Bus session; Qt's Wayland platform and its title-bar decoration
    mutter weston xwayland dbus-daemon qt6-wayland
)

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

echo "setup: installing ${missing[*]} ${missing_lean[*]}"
sudo=()
[ "$(id -u)" -eq 0 ] || sudo=(sudo)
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
