# Sourced by the tests that run the real program case by case against the demo forum and measure
# its window on an X display (an Xvfb of their own, or a compositor's Xwayland): on top of
# x11_session.sh, the scratch folder, the demo forum on the build's port and the outer window as
# the X server sees it.
#
#   . window_test_lib.sh PROGRAM DEMO_FORUM BASE_URL TOOL... -- [CASE...]
#
# CASE names the rows of the table $cases to run (all of them when none is given). Skips (exit
# 77) unless the build names the demo forum's loopback address and every TOOL is installed; then
# makes $scratch (removed at exit) and starts the demo forum. Tests add the process ids of a case
# to case_pids, newest last, and end with run_cases.
program=$1
demo_forum=$2
base_url=$3
shift 3
required_tools=()
while [ $# -gt 0 ] && [ "$1" != -- ]; do
    required_tools+=("$1")
    shift
done
[ $# -eq 0 ] || shift
cases_wanted=("$@")

# The tools' output is read as English, whatever the caller's locale; a bare environment has none.
export LC_ALL=C.UTF-8

source "$(dirname "${BASH_SOURCE[0]}")/x11_session.sh"
require_demo_forum "$base_url"
require_tools "${required_tools[@]}"

open_scratch "$(basename "$0" .sh)"

"$demo_forum" --base-url "$base_url" >"$scratch/forum.log" 2>&1 </dev/null &
forum_pid=$!
forum_up() { grep -q listening "$scratch/forum.log" || { kill -0 "$forum_pid" 2>/dev/null && return 1; }; }
wait_for 100 forum_up && grep -q listening "$scratch/forum.log" ||
    { show_log "$scratch/forum.log"; echo "FAIL: the demo forum did not start (port of $base_url in use?)"; exit 1; }

# The outer window $win as "X,Y WxH" in device pixels, or nothing while it is not viewable.
outer() {
    local info x y w h extents l=0 r=0 t=0 b=0
    info=$(xwininfo -id "$win" 2>/dev/null) || return 0
    grep -q 'Map State: IsViewable' <<<"$info" || return 0
    x=$(awk '/Absolute upper-left X:/ {print $NF}' <<<"$info")
    y=$(awk '/Absolute upper-left Y:/ {print $NF}' <<<"$info")
    w=$(awk '/^ *Width:/ {print $NF}' <<<"$info")
    h=$(awk '/^ *Height:/ {print $NF}' <<<"$info")
    extents=$(xprop -id "$win" _NET_FRAME_EXTENTS 2>/dev/null | sed -n 's/.*= *//p' | tr -d ' ')
    [ -z "$extents" ] || IFS=, read -r l r t b <<<"$extents"
    echo "$((x - l)),$((y - t)) $((w + l + r))x$((h + t + b))"
}

# Whether the outer window matches "X,Y WxH" to within $2 device pixels in each figure.
near() {
    local got=$1 want=$2 slack=$3 g w i
    [ -n "$got" ] || return 1
    read -r -a g <<<"$(tr ',x' '  ' <<<"$got")"
    read -r -a w <<<"$(tr ',x' '  ' <<<"$want")"
    for i in 0 1 2 3; do
        local d=$((g[i] - w[i]))
        [ "${d#-}" -le "$slack" ] || return 1
    done
}

# The program's window on the X display in $DISPLAY: its id in $win, once it is viewable. Found
# by its class, as a frame window can carry its title too (mutter's, from version 44 on).
find_x11_window() {
    win=$(xdotool search --onlyvisible --classname '^thread-viewer$' 2>/dev/null | head -n 1)
    [ -n "$win" ] && [ -n "$(outer)" ]
}
