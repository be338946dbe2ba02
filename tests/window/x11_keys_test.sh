#!/usr/bin/env bash
# The reader's keys on a real X server: Xvfb on a display number of its own and openbox, then
# the key test (browser_keys_test), whose window gets real key and button events from xdotool.
#
#   x11_keys_test.sh TEST BASE_URL [TEST ARGUMENTS...]
#
# VIEWER_TEST_SECONDS bounds the test's run (240 s unless set).
set -euo pipefail
test_program=$1
base_url=$2
shift 2
# The shell counts the characters of the Chinese text that it maps to keys.
export LC_ALL=C.UTF-8

source "$(dirname "$0")/x11_session.sh"
require_demo_forum "$base_url"
require_tools Xvfb dbus-daemon openbox xdotool xprop xmodmap

open_scratch keys

start_display "$scratch" openbox 1280x1024 || { echo "FAIL: no X server with a window manager"; exit 1; }
# What the tests type into the find field.
map_chinese_keys '演示'
mkdir -p "$scratch/runtime"
chmod 700 "$scratch/runtime"
# A UTF-8 locale, so that xdotool types Chinese text.
status=0
env -u QT_QPA_PLATFORM -u http_proxy -u all_proxy -u ALL_PROXY LANG=C.UTF-8 LC_ALL=C.UTF-8 \
    HOME="$scratch/home" XDG_CONFIG_HOME="$scratch/home/.config" \
    XDG_CACHE_HOME="$scratch/home/.cache" XDG_RUNTIME_DIR="$scratch/runtime" \
    QT_QPA_PLATFORM=xcb QTWEBENGINE_DISABLE_SANDBOX=1 \
    timeout --kill-after=10 "${VIEWER_TEST_SECONDS:-240}" "$test_program" "$@" || status=$?
exit "$status"
