#!/usr/bin/env bash
# The real program's start-up on a real X server (Xvfb and openbox) when the forum gives it no
# thread number: the forum is down, its list has no rows of the expected shape, or it sends its
# list a byte every three seconds. Each time the window must show, the view must open the newest
# list rather than an address that names no thread, and a reload (Esc, then F5) must ask for
# the list again. The dripping case takes about 40 s: the discovery gives up after 36 s in all.
#
#   x11_start_test.sh PROGRAM DEMO_FORUM BASE_URL [CASE...]
#
# CASE is one of the names in the table at the end (all of them when none is given).
set -euo pipefail
program=$1
demo_forum=$2
base_url=$3
shift 3
cases_wanted=("$@")

# The tools' output is read as English, whatever the caller's locale; a bare environment has none.
export LC_ALL=C.UTF-8

source "$(dirname "$0")/x11_session.sh"
require_demo_forum "$base_url"
require_tools Xvfb dbus-daemon openbox xdotool xwininfo xprop

open_scratch start

list_target='/forum.php?mod=guide&view=new'
# How often the forum's log shows a GET of exactly this target.
asked_count() { grep -cxF "GET $1" "$dir/forum.log" 2>/dev/null || true; }
asked_at_least() { [ "$(asked_count "$1")" -ge "$2" ]; }

# The demo forum on the build's port, with the options given.
start_forum() {
    setsid "$demo_forum" --base-url "$base_url" "$@" >"$dir/forum.log" 2>&1 </dev/null &
    forum_pid=$!
    if ! wait_for 100 grep -q listening "$dir/forum.log"; then
        show_log "$dir/forum.log"
        echo "FAIL: the demo forum did not start (port of $base_url in use?)"
        exit 1
    fi
}

find_window() {
    win=$(xdotool search --onlyvisible --classname '^thread-viewer$' 2>/dev/null | head -n 1)
    [ -n "$win" ] && xwininfo -id "$win" 2>/dev/null | grep -q 'Map State: IsViewable'
}

# run_case NAME FORUM MIN_S MAX_S
#   FORUM: "down" (nothing listens until the window is up), or the demo forum's options, with
#   commas for blanks. The window must appear between MIN_S and MAX_S seconds after the start.
run_case() {
    local name=$1 forum=$2 min_s=$3 max_s=$4
    dir=$scratch/$name
    mkdir -p "$dir/home" "$dir/runtime"
    chmod 700 "$dir/runtime"
    echo "== $name: forum $forum, window within $min_s..$max_s s"
    if [ "$forum" != down ]; then
        local -a options=()
        read -r -a options <<<"${forum//,/ }"
        start_forum "${options[@]}"
    fi

    local started shown
    started=$(now_ms)
    setsid env -u QT_QPA_PLATFORM -u http_proxy -u all_proxy -u ALL_PROXY \
        HOME="$dir/home" XDG_CONFIG_HOME="$dir/home/.config" XDG_CACHE_HOME="$dir/home/.cache" \
        XDG_DATA_HOME="$dir/home/.local/share" XDG_RUNTIME_DIR="$dir/runtime" \
        QTWEBENGINE_DISABLE_SANDBOX=1 "$program" >"$dir/viewer.log" 2>&1 </dev/null &
    viewer_pid=$!
    win=
    if ! wait_for $((max_s * 10 + 100)) find_window; then
        show_log "$dir/viewer.log"
        fail "$name: the window did not appear within $((max_s + 10)) s"
    else
        shown=$(($(now_ms) - started))
        echo "  window shown after $shown ms"
        [ "$shown" -ge $((min_s * 1000)) ] || fail "$name: the window showed after $shown ms, before the forum had its time"
        [ "$shown" -le $((max_s * 1000)) ] || fail "$name: the window showed only after $shown ms"

        if [ "$forum" = down ]; then
            # The forum comes up; the reader reloads what the view shows.
            start_forum
        else
            # The discovery's request, then the view's own.
            wait_for 300 asked_at_least "$list_target" 2 ||
                fail "$name: the view did not open the newest list (asked $(asked_count "$list_target") times)"
            # A reader stops a page that has begun to show. Esc before the engine has taken the
            # answer's head leaves the blank page that the view starts on, and F5 reloads that.
            sleep 4
        fi
        local before
        before=$(asked_count "$list_target")
        xdotool windowactivate --sync "$win" >/dev/null 2>&1 || true
        # Esc first, as a reader stops a page that is still coming (the dripping list) before
        # reloading it: the engine offers no reload while it loads.
        xdotool key Escape
        sleep 0.5
        xdotool key F5
        wait_for 300 asked_at_least "$list_target" $((before + 1)) ||
            fail "$name: F5 did not ask for the newest list again"
        ! grep -q -- 'thread--1-1' "$dir/forum.log" ||
            fail "$name: the view asked for the address of no thread"
        echo "  the forum was asked for:"
        grep -E '^(GET|POST) ' "$dir/forum.log" | sed 's/^/    /' | head -n 12 || true
    fi
    stop "$viewer_pid"
    viewer_pid=
    [ -z "$forum_pid" ] || stop "$forum_pid"
    forum_pid=
}

start_display "$scratch" openbox 1280x1024 || { echo "FAIL: no X server with a window manager"; exit 1; }

#     name                  forum                        window within (s)
cases=(
    "forum_down             down                         0   30"
    "list_without_markers   --list-without-markers       0   30"
    "dripping_list          --list-drip-ms,3000          30  50"
)
run_cases start-up
