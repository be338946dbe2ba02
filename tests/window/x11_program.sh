# Sourced by the tests that drive the real program as a user would, on an X server with openbox
# of their own: one program and one demo forum per case, its windows found by title, the end
# through the window manager, and the sanitizers' reports on the program's output.
#
#   source x11_program.sh NAME PROGRAM DEMO_FORUM BASE_URL [TOOL...] -- [CASE...]
#
# Skips the test (77) unless the build's forum is the demo forum's and every tool is installed;
# then sets $program, $demo_forum, $base_url and $cases_wanted, makes $scratch and starts the
# display. A case sets $case_name.
source "$(dirname "${BASH_SOURCE[0]}")/x11_session.sh"

program=$2
demo_forum=$3
base_url=$4
open_scratch_name=$1
shift 4
extra_tools=()
while [ $# -gt 0 ] && [ "$1" != -- ]; do
    extra_tools+=("$1")
    shift
done
[ $# -eq 0 ] || shift
cases_wanted=("$@")

require_demo_forum "$base_url"
require_tools Xvfb dbus-daemon openbox xdotool wmctrl "${extra_tools[@]}"
open_scratch "$open_scratch_name"
if ! start_display "$scratch" openbox 1280x1024; then
    echo "FAIL: no X server with a window manager"
    exit 1
fi
# What the X server ran before the case's own processes.
display_pids=("${case_pids[@]}")

# A visible window of the program's process whose title matches $1; its id on standard output.
window_titled() {
    search_windows --all --onlyvisible --pid "$viewer_pid" --name "$1" | head -n 1
}
has_window_titled() { [ -n "$(window_titled "$1")" ]; }
# The main window, in $win.
main_window() {
    win=$(search_windows --onlyvisible --pid "$viewer_pid" --classname '^thread-viewer$' |
        head -n 1)
    [ -n "$win" ]
}
# Gives the window $1 the keyboard, as a click on it would.
activate() { xdotool windowactivate --sync "$1" 2>/dev/null || xdotool windowfocus --sync "$1"; }

# Fails the case when a sanitizer reported anything on the program's standard error.
check_sanitizers() {
    if grep -qE 'ERROR: (Address|Leak)Sanitizer|runtime error:|SUMMARY: (Address|Undefined)' \
        "$dir/viewer.log"; then
        fail "$case_name: the sanitizers reported an error"
        grep -E -A12 'ERROR: |runtime error:' "$dir/viewer.log" | head -n 40 | sed 's/^/    /'
    fi
}

# start_case [DEMO FORUM OPTION...]: the case's folder $dir with a home of its own, the demo
# forum with those options (its requests in $dir/forum.log), then the program; waits for its
# window.
start_case() {
    dir=$scratch/$case_name
    mkdir -p "$dir/home" "$dir/runtime"
    chmod 700 "$dir/runtime"
    "$demo_forum" --base-url "$base_url" "$@" >"$dir/forum.log" 2>&1 </dev/null &
    forum_pid=$!
    forum_up() { grep -q listening "$dir/forum.log" || { kill -0 "$forum_pid" 2>/dev/null && return 1; }; }
    if ! wait_for 100 forum_up || ! grep -q listening "$dir/forum.log"; then
        show_log "$dir/forum.log"
        fail "$case_name: the demo forum did not start (port of $base_url in use?)"
        return 1
    fi
    spawn "$dir/viewer.log" env -u QT_QPA_PLATFORM -u http_proxy -u all_proxy -u ALL_PROXY \
        LANG=C.UTF-8 HOME="$dir/home" XDG_CONFIG_HOME="$dir/home/.config" \
        XDG_CACHE_HOME="$dir/home/.cache" XDG_DATA_HOME="$dir/home/.local/share" \
        XDG_RUNTIME_DIR="$dir/runtime" QT_QPA_PLATFORM=xcb QTWEBENGINE_DISABLE_SANDBOX=1 "$program"
    viewer_pid=${case_pids[-1]}
    if ! wait_for 600 main_window; then
        show_log "$dir/viewer.log"
        fail "$case_name: the window did not appear within 60 s"
        return 1
    fi
}

# The program gone within 30 s of Alt+F4 on its window, which openbox closes as its close button
# would; then the case's processes stop.
end_case() {
    program_gone() { ! kill -0 "$viewer_pid" 2>/dev/null; }
    if kill -0 "$viewer_pid" 2>/dev/null; then
        if main_window; then
            activate "$win"
            xdotool key --clearmodifiers alt+F4
        fi
        # On a busy machine a key can come while the window manager still moves the focus, and is
        # lost; the window manager's own close is what Alt+F4 asks it for.
        local try
        for try in 1 2 3; do
            wait_for 50 program_gone && break
            main_window || continue
            echo "  Alt+F4 was lost; the window manager closes the window"
            wmctrl -ic "$win" || true
        done
    fi
    if ! wait_for 300 program_gone; then
        local open
        for open in $(xdotool search --onlyvisible --pid "$viewer_pid" --name . 2>/dev/null); do
            echo "  still on screen: $(xdotool getwindowname "$open" 2>/dev/null)"
        done
        fail "$case_name: the program still runs 30 s after Alt+F4"
    fi
    end_processes
}
end_processes() {
    check_sanitizers
    stop "$viewer_pid"
    case_pids=("${display_pids[@]}")
    [ -z "$forum_pid" ] || stop "$forum_pid"
    forum_pid=
}

# run_program_cases WHAT: case_NAME for each name in $cases that the command line asks for; a
# case that gave up early leaves its processes, which stop before the next case. Then the verdict.
run_program_cases() {
    for case_name in "${cases[@]}"; do
        if wanted "$case_name"; then
            echo "== $case_name"
            "case_$case_name"
            [ "${#case_pids[@]}" -le "${#display_pids[@]}" ] || end_processes
            [ -z "$forum_pid" ] || { stop "$forum_pid"; forum_pid=; }
        fi
    done
    verdict "$1"
}
