# Sourced by the tests that run the real program on a display server of their own: the checks
# before a start, process groups that stop within bounds, bounded waits, the demo forum on the
# build's port, and the outer window of an X11 client as its server sees it.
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

if ! [[ "$base_url" =~ ^http://127\.0\.0\.1:[0-9]+/$ ]]; then
    echo "skipped: this build is for the forum at $base_url, not the demo forum"
    exit 77
fi
for tool in "${required_tools[@]}"; do
    if ! command -v "$tool" >/dev/null; then
        echo "skipped: $tool is not installed (scripts/setup.sh installs it)"
        exit 77
    fi
done

scratch=$(mktemp -d "${TMPDIR:-/tmp}/viewer-$(basename "$0" .sh).XXXXXX")
forum_pid=
case_pids=()
failures=()

stop() {
    # Signal the process group, then wait at most five seconds before the hard stop.
    local pid=$1
    kill -TERM -- "-$pid" 2>/dev/null || kill -TERM "$pid" 2>/dev/null || return 0
    for _ in $(seq 1 50); do
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.1
    done
    kill -KILL -- "-$pid" 2>/dev/null || kill -KILL "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
}
stop_case() {
    # Newest first: the program, then what it ran on.
    local i
    for ((i = ${#case_pids[@]} - 1; i >= 0; i--)); do
        stop "${case_pids[i]}"
    done
    case_pids=()
}
cleanup() {
    stop_case
    [ -z "$forum_pid" ] || stop "$forum_pid"
    rm -rf "$scratch"
}
trap cleanup EXIT

fail() {
    echo "FAIL: $*"
    failures+=("$*")
}
show_log() {
    [ -e "$1" ] && { echo "--- $(basename "$1")"; tail -n 30 "$1"; }
    return 0
}
# Runs run_case with the fields of each row of the table $cases (its name first) that the
# command line asks for (all when it names none); then exits, listing what failed.
run_cases() {
    local row
    local -a fields
    for row in "${cases[@]}"; do
        read -r -a fields <<<"$row"
        if [ ${#cases_wanted[@]} -eq 0 ] || [[ " ${cases_wanted[*]} " == *" ${fields[0]} "* ]]; then
            run_case "${fields[@]}"
        fi
    done
    if [ ${#failures[@]} -gt 0 ]; then
        echo "${#failures[@]} check(s) failed:"
        printf '  %s\n' "${failures[@]}"
        exit 1
    fi
    echo "all window checks passed"
}

# Waits, at most $1 tenths of a second, until the command after it succeeds.
wait_for() {
    local tenths=$1
    shift
    for _ in $(seq 1 "$tenths"); do
        "$@" && return 0
        sleep 0.1
    done
    "$@"
}

now_ms() { echo $(($(date +%s%N) / 1000000)); }

# Each process gets its own process group, and so do the program's engine helper processes.
spawn() {
    local log=$1
    shift
    setsid "$@" >"$log" 2>&1 </dev/null &
    case_pids+=($!)
}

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
