# Sourced by the tests that run on a real X server: the processes that a case starts, each in a
# process group of its own, bounded waits, and an X server with a window manager of its own.

case_pids=()

# On a real X server GLX loads Mesa's DRI driver, which leaks and is unloaded before
# LeakSanitizer reports, so its leaks carry no name that a suppression could match. Programs
# built with the sanitizers are checked here for memory errors and undefined behaviour; the
# offscreen GUI tests check them for leaks too.
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"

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
    # Newest first: the program, then the window manager, then the X server.
    local i
    for ((i = ${#case_pids[@]} - 1; i >= 0; i--)); do
        stop "${case_pids[i]}"
    done
    case_pids=()
}

show_log() {
    [ -e "$1" ] && { echo "--- $(basename "$1")"; tail -n 30 "$1"; }
    return 0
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

# Each program process gets its own process group, and so its engine's helper processes too.
spawn() {
    local log=$1
    shift
    setsid "$@" >"$log" 2>&1 </dev/null &
    case_pids+=($!)
}

# Exits with 77 (skipped) unless the build's forum is one that the demo forum can stand in for.
require_demo_forum() {
    if ! [[ "$1" =~ ^http://127\.0\.0\.1:[0-9]+/$ ]]; then
        echo "skipped: this build is for the forum at $1, not the demo forum"
        exit 77
    fi
}

# Exits with 77 (skipped) unless every tool named is installed.
require_tools() {
    local tool
    for tool in "$@"; do
        if ! command -v "$tool" >/dev/null; then
            echo "skipped: $tool is not installed (scripts/setup.sh installs it)"
            exit 77
        fi
    done
}

# start_display DIR WM SCREEN [XRESOURCE...]
#   Xvfb on a display number that it picks itself, DISPLAY exported, the X resources merged, and
#   the window manager up with DIR/home as its home. Says why and answers 1 when one of them
#   does not start.
start_display() {
    local dir=$1 wm=$2 screen=$3
    shift 3
    mkdir -p "$dir/home"
    exec 3>"$dir/display"
    spawn "$dir/xvfb.log" Xvfb -displayfd 3 -screen 0 "${screen}x24" -nolisten tcp -noreset
    exec 3>&-
    if ! wait_for 100 test -s "$dir/display"; then
        show_log "$dir/xvfb.log"
        echo "Xvfb did not start"
        return 1
    fi
    export DISPLAY=:$(cat "$dir/display")
    [ $# -eq 0 ] || printf '%s\n' "$@" | xrdb -nocpp -merge -
    spawn "$dir/wm.log" env HOME="$dir/home" "$wm"
    if ! wait_for 100 sh -c 'xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id"'; then
        show_log "$dir/wm.log"
        echo "$wm did not start"
        return 1
    fi
}
