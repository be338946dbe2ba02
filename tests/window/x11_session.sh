# Sourced by the tests that run on a real X server: the processes that a case starts, each in a
# process group of its own, bounded waits, an X server with a window manager of its own, the
# scratch folder, and the cases that the command line asks for with their verdict.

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

# open_scratch NAME: $scratch, a new folder for the test's files. At exit it goes, after the
# program in $viewer_pid, the processes of the case and the demo forum in $forum_pid.
forum_pid=
viewer_pid=
open_scratch() {
    scratch=$(mktemp -d "${TMPDIR:-/tmp}/viewer-$1.XXXXXX")
    trap end_session EXIT
}
end_session() {
    [ -z "$viewer_pid" ] || stop "$viewer_pid"
    stop_case
    [ -z "$forum_pid" ] || stop "$forum_pid"
    rm -rf "$scratch"
}

failures=()
fail() {
    echo "FAIL: $*"
    failures+=("$*")
}
now_ms() { echo $(($(date +%s%N) / 1000000)); }

# wanted NAME: whether the command line ($cases_wanted) asks for the case NAME; when it names
# none, it asks for every case.
wanted() { [ ${#cases_wanted[@]} -eq 0 ] || [[ " ${cases_wanted[*]} " == *" $1 "* ]]; }

# run_cases WHAT: run_case with the fields of each row of the table $cases (its name first) that
# the command line asks for; then the verdict.
run_cases() {
    local row
    local -a fields
    for row in "${cases[@]}"; do
        read -r -a fields <<<"$row"
        ! wanted "${fields[0]}" || run_case "${fields[@]}"
    done
    verdict "$1"
}

# verdict WHAT: exits 1 with the list of what failed, or says that all WHAT checks passed.
verdict() {
    if [ ${#failures[@]} -gt 0 ]; then
        echo "${#failures[@]} check(s) failed:"
        printf '  %s\n' "${failures[@]}"
        exit 1
    fi
    echo "all $1 checks passed"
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

# xdotool search ARG...: the ids of the windows found. xdotool gives up with an X error (BadWindow,
# and finds nothing) when a window is destroyed while it looks, as the program's own windows are
# around a closing box; it then looks again.
search_windows() {
    local found try
    for try in 1 2 3 4 5; do
        if found=$(xdotool search "$@" 2>"$scratch/search.err"); then
            echo "$found"
            return 0
        fi
        grep -q 'X Error' "$scratch/search.err" || return 1
    done
    return 1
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
#   Xvfb on a display number that it picks itself, DISPLAY exported, the X resources merged, a
#   session bus with DBUS_SESSION_BUS_ADDRESS exported, and the window manager up with DIR/home
#   as its home. Says why and answers 1 when one of them does not start.
#
#   A desktop has a session bus. Without one, a Qt program that looks for the accessibility bus
#   makes D-Bus autolaunch one: a fork of the whole program, which under the sanitizers can hang
#   before it execs, and the program's main thread waits for it.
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
    exec 3>"$dir/bus"
    spawn "$dir/dbus.log" dbus-daemon --session --nofork --nopidfile --print-address=3
    exec 3>&-
    if ! wait_for 100 test -s "$dir/bus"; then
        show_log "$dir/dbus.log"
        echo "dbus-daemon did not start"
        return 1
    fi
    export DBUS_SESSION_BUS_ADDRESS=$(head -n 1 "$dir/bus")
    spawn "$dir/wm.log" env HOME="$dir/home" "$wm"
    if ! wait_for 100 sh -c 'xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id"'; then
        show_log "$dir/wm.log"
        echo "$wm did not start"
        return 1
    fi
}

# map_chinese_keys TEXT: the Chinese characters of TEXT get keys of their own in the keyboard
# map, once, before a test types them with xdotool. Without them xdotool maps each one onto a
# spare key just for its keystroke, and a busy program (one built with the sanitizers) reads such
# a key after the map has changed back.
map_chinese_keys() {
    local text=$1 i ch keycode=200
    local -A mapped=()
    for ((i = 0; i < ${#text}; i++)); do
        ch=${text:i:1}
        [[ "$ch" == [[:ascii:]] || -n "${mapped[$ch]:-}" ]] && continue
        xmodmap -e "keycode $keycode = $(printf 'U%04X' "'$ch")"
        mapped[$ch]=1
        keycode=$((keycode + 1))
    done
}
