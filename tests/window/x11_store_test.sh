#!/usr/bin/env bash
# What the view keeps between runs, with the real program started again and again on one home
# folder, on a real X server (Xvfb and openbox of its own), against the demo forum with thread 978
# as its newest thread: the program opens it at start, and its page has the forum's login box
# (the name field takes the keys), loads the forum's script that browsers may keep a day, and
# saves a draft in its local storage, reporting what it found there.
#   kept      a login with 自动登录: the next run sends the kept cookie again but not the session
#             one, takes the script from its cache and finds the draft. Ctrl+Shift+Delete asks,
#             Tab Space says 清除: the run after it sends no cookie, fetches the script and finds
#             no draft; and within a run, after a new login, 清除 and F5 do the same. The store's
#             folders are the user's alone, and nothing else of a run is written in the home.
#   two       a second viewer while the first runs: it says so in one line on standard error and
#             shows the newest thread; the first one's kept login is sent again by the next run.
#   ended     SIGTERM (a session's end) right after a login with 自动登录: the next run sends it.
#   killed    SIGKILL leaves the store's lock: the next run uses the store and says nothing.
#   damaged   garbage in every file of the store, or a file where a folder of the store should
#             be: the program says so in one line and opens the newest thread.
#
#   x11_store_test.sh PROGRAM DEMO_FORUM BASE_URL [CASE...]
set -euo pipefail
export LC_ALL=C.UTF-8
source "$(dirname "$0")/x11_program.sh" store "$1" "$2" "$3" -- "${@:4}"

thread=978
page_target="/thread-$thread-1-1.html"
script_target='/static/js/common.js'
draft_report='/misc.php?mod=draft&saved='
saved_draft='draft-saved-by-the-page'
forget_title='^清除登录信息、缓存和本地存储？$'

# The forum's log since run $1 started: each run's requests begin at a line of its own.
run_log() { sed -n "/^== run $1\$/,/^== run /p" "$dir/forum.log"; }
# How often run $1 asked for the target $2.
run_asked() { run_log "$1" | grep -cxF "GET $2" || true; }
run_got() { [ "$(run_asked "$1" "$2")" -ge "${3:-1}" ]; }
# The Cookie header of the n-th ($3, from 1) request for $2 in run $1, or nothing.
run_cookie() {
    run_log "$1" | awk -v t="GET $2" -v n="${3:-1}" '
        seen == n { if (/^  cookie: /) { sub(/^  cookie: /, ""); print }; exit }
        $0 == t { seen++ }'
}
# What the page reported finding in its local storage, at its n-th ($2) load in run $1.
run_draft() {
    local line
    line=$(run_log "$1" | grep -F "GET $draft_report" | sed -n "${2:-1}p")
    echo "${line#"GET $draft_report"}"
}
# Whether run $1 has had at least $2 reports of the draft.
draft_reports() { [ "$(run_log "$1" | grep -cF "GET $draft_report")" -ge "$2" ]; }

# start_forum: the demo forum with thread 978 as its newest, for the case.
start_forum() {
    dir=$scratch/$case_name
    mkdir -p "$dir/home" "$dir/runtime"
    chmod 700 "$dir/runtime"
    # Appended to, as the runs' marks are.
    "$demo_forum" --base-url "$base_url" --newest "$thread" >>"$dir/forum.log" 2>&1 </dev/null &
    forum_pid=$!
    if ! wait_for 100 grep -q listening "$dir/forum.log"; then
        show_log "$dir/forum.log"
        fail "$case_name: the demo forum did not start (port of $base_url in use?)"
        return 1
    fi
}

# The main window of the program in $viewer_pid, in $win: with two programs on screen, the one of
# that process.
run_window() {
    win=$(search_windows --all --onlyvisible --pid "$viewer_pid" --classname '^thread-viewer$' |
        head -n 1)
    [ -n "$win" ]
}

# start_run N: run N of the program on the case's home; its standard error in $dir/run-N.err.
# Waits until the page has loaded (its script's draft report is in) and has been painted.
start_run() {
    local n=$1
    echo "== run $n" >>"$dir/forum.log"
    setsid env -u QT_QPA_PLATFORM -u http_proxy -u all_proxy -u ALL_PROXY \
        LANG=C.UTF-8 HOME="$dir/home" XDG_CONFIG_HOME="$dir/home/.config" \
        XDG_CACHE_HOME="$dir/home/.cache" XDG_DATA_HOME="$dir/home/.local/share" \
        XDG_RUNTIME_DIR="$dir/runtime" QT_QPA_PLATFORM=xcb QTWEBENGINE_DISABLE_SANDBOX=1 \
        "$program" >"$dir/run-$n.out" 2>"$dir/run-$n.err" </dev/null &
    case_pids+=($!)
    viewer_pid=$!
    if ! wait_for 600 run_window; then
        show_log "$dir/run-$n.err"
        fail "$case_name: run $n: the window did not appear within 60 s"
        return 1
    fi
    if ! wait_for 300 run_got "$n" "$page_target" || ! wait_for 300 draft_reports "$n" 1; then
        fail "$case_name: run $n: thread $thread did not load (no report of its draft)"
        return 1
    fi
    # A page takes no keys until it has been painted once, and nothing outside tells when.
    sleep 0.5
}

# end_run N: the program of run N ($viewer_pid) closed as a reader closes it, and gone; the
# forum stays.
end_run() {
    cp "$dir/run-$1.err" "$dir/viewer.log"
    local forum=$forum_pid
    forum_pid=
    end_case
    forum_pid=$forum
}

# The program's own lines about its store on standard error of run $1 (the engine adds lines of
# its own, such as "Sandboxing disabled by user." as root).
store_lines() { grep -c '^thread-viewer: .*store' "$dir/run-$1.err" || true; }

# log_in NAME: the login box's name field has the keys: NAME, a password, 自动登录 ticked, Enter.
log_in() {
    activate "$win"
    xdotool type --delay 50 "$1"
    xdotool key Tab
    xdotool type --delay 50 secret
    xdotool key Tab space Return
}

# forget: Ctrl+Shift+Delete, and 清除 in its question (the default keeps, so Tab goes to 清除).
forget() {
    activate "$win"
    xdotool key --clearmodifiers ctrl+shift+Delete
    if ! wait_for 100 has_window_titled "$forget_title"; then
        fail "$case_name: Ctrl+Shift+Delete asked nothing"
        return 1
    fi
    activate "$(window_titled "$forget_title")"
    xdotool key Tab space
    question_gone() { ! has_window_titled "$forget_title"; }
    wait_for 100 question_gone || fail "$case_name: the question stayed after 清除"
    # The engine deletes the cookies and the cache on threads of its own, and says nothing.
    sleep 1
}

case_kept() {
    start_forum || return
    start_run 1 || return
    [ "$(run_draft 1)" = "" ] || fail "kept: run 1 found a draft in a new home: $(run_draft 1)"
    log_in reader
    if ! wait_for 150 run_got 1 "$page_target" 2; then
        fail "kept: the login did not come back to the thread"
        end_run 1
        return
    fi
    local cookie
    cookie=$(run_cookie 1 "$page_target" 2)
    echo "  run 1, after the login: $cookie"
    [[ "$cookie" == *demo_auth=reader* && "$cookie" == *demo_sid=* ]] ||
        fail "kept: the login set no cookies (sent: '$cookie')"
    end_run 1

    local folder mode
    for folder in "$dir/home/.local/share/thread-viewer" "$dir/home/.cache/thread-viewer"; do
        mode=$(stat -c %a "$folder" 2>/dev/null || echo missing)
        [ "$mode" = 700 ] || fail "kept: $folder is $mode, not 700"
    done
    local elsewhere
    elsewhere=$(cd "$dir/home" && find . -type f ! -path './.local/share/thread-viewer/*' \
        ! -path './.cache/thread-viewer/*' | head -n 5)
    [ -z "$elsewhere" ] || fail "kept: the run wrote outside the store: $elsewhere"
    # No addresses visited, no session storage.
    local traces
    traces=$(cd "$dir/home/.local/share/thread-viewer/engine" && ls -d History* Favicons* \
        'Visited Links' 'Session Storage' 2>/dev/null || true)
    [ -z "$traces" ] || fail "kept: the run left what the store does not keep: $traces"

    start_run 2 || return
    cookie=$(run_cookie 2 "$page_target")
    echo "  run 2 sends: $cookie; asks for the script $(run_asked 2 "$script_target") time(s);" \
        "finds the draft '$(run_draft 2)'"
    [[ "$cookie" == *demo_auth=reader* ]] || fail "kept: run 2 did not send the kept login"
    [[ "$cookie" != *demo_sid=* ]] || fail "kept: run 2 sent the session cookie of run 1"
    [ "$(run_asked 2 "$script_target")" -eq 0 ] ||
        fail "kept: run 2 fetched the script again instead of taking it from the cache"
    [ "$(run_draft 2)" = "$saved_draft" ] ||
        fail "kept: run 2 found the draft '$(run_draft 2)', not '$saved_draft'"
    [ "$(store_lines 2)" -eq 0 ] || fail "kept: run 2 spoke of its store: $(cat "$dir/run-2.err")"
    # Forgotten, and closed: the next run finds nothing of it.
    forget || { end_run 2; return; }
    end_run 2

    start_run 3 || return
    cookie=$(run_cookie 3 "$page_target")
    echo "  run 3, after 清除 in run 2: sends '$cookie'; asks for the script" \
        "$(run_asked 3 "$script_target") time(s); finds the draft '$(run_draft 3)'"
    [ -z "$cookie" ] || fail "kept: the run after 清除 sent '$cookie'"
    [ "$(run_asked 3 "$script_target")" -eq 1 ] ||
        fail "kept: the run after 清除 took the script from the cache"
    [ "$(run_draft 3)" = "" ] || fail "kept: the run after 清除 found the draft '$(run_draft 3)'"
    # Within a run: a new login, forgotten, and the page reloaded.
    log_in again
    wait_for 150 run_got 3 "$page_target" 2 && wait_for 150 draft_reports 3 2 ||
        fail "kept: the second login did not come back to the thread"
    [[ "$(run_cookie 3 "$page_target" 2)" == *demo_auth=again* ]] ||
        fail "kept: the second login set no cookie"
    forget || { end_run 3; return; }
    activate "$win"
    xdotool key F5
    if wait_for 150 run_got 3 "$page_target" 3 && wait_for 150 draft_reports 3 3; then
        cookie=$(run_cookie 3 "$page_target" 3)
        echo "  after 清除 and F5: sends '$cookie'; asks for the script" \
            "$(run_asked 3 "$script_target") time(s) in all; finds the draft '$(run_draft 3 3)'"
        [ -z "$cookie" ] || fail "kept: after 清除 the reload still sent '$cookie'"
        [ "$(run_asked 3 "$script_target")" -ge 2 ] ||
            fail "kept: after 清除 the script still came from the cache"
        [ "$(run_draft 3 3)" = "" ] || fail "kept: after 清除 the page still found '$(run_draft 3 3)'"
    else
        fail "kept: F5 after 清除 did not load the thread again"
    fi
    end_run 3
}

case_two() {
    start_forum || return
    start_run 1 || return
    log_in first
    wait_for 150 run_got 1 "$page_target" 2 || fail "two: the login did not come back"
    local first_pid=$viewer_pid first_win=$win
    # The second viewer, while the first one runs.
    start_run 2 || return
    local second_pid=$viewer_pid
    echo "  the second viewer says: $(cat "$dir/run-2.err")"
    [ "$(store_lines 2)" -eq 1 ] ||
        fail "two: the second viewer did not say in one line that it keeps nothing: $(cat "$dir/run-2.err")"
    [ "$(store_lines 1)" -eq 0 ] || fail "two: the first viewer spoke of its store"
    kill -0 "$first_pid" 2>/dev/null || { fail "two: the first viewer ended when the second started"; cat "$dir/run-1.err"; }
    # Both go, the second first, as a reader closes them.
    # The two windows lie on one another, so the window manager closes the second by its id, as
    # its close button would.
    viewer_pid=$second_pid
    run_window && wmctrl -ic "$win"
    wait_for 300 sh -c "! kill -0 $second_pid 2>/dev/null" || fail "two: the second viewer did not end"
    end_run 2
    viewer_pid=$first_pid win=$first_win
    kill -0 "$viewer_pid" 2>/dev/null || fail "two: the first viewer ended with the second"
    end_run 1
    start_run 3 || return
    local cookie
    cookie=$(run_cookie 3 "$page_target")
    [[ "$cookie" == *demo_auth=first* ]] ||
        fail "two: the run after both did not send the first viewer's kept login ('$cookie')"
    [ "$(store_lines 3)" -eq 0 ] || fail "two: the store was left unusable: $(cat "$dir/run-3.err")"
    end_run 3
}

# A session that ends sends SIGTERM: a login of the last seconds is kept all the same.
case_ended() {
    start_forum || return
    start_run 1 || return
    log_in ended
    wait_for 150 run_got 1 "$page_target" 2 || fail "ended: the login did not come back"
    kill -TERM "$viewer_pid"
    ended() { ! kill -0 "$viewer_pid" 2>/dev/null; }
    wait_for 300 ended || fail "ended: the program still runs 30 s after SIGTERM"
    end_run 1
    start_run 2 || return
    local cookie
    cookie=$(run_cookie 2 "$page_target")
    echo "  run 2, after SIGTERM ended run 1: sends '$cookie'"
    [[ "$cookie" == *demo_auth=ended* ]] || fail "ended: the login was lost with SIGTERM"
    end_run 2
}

# A run that was killed leaves its lock behind: the next run takes the store all the same.
case_killed() {
    start_forum || return
    start_run 1 || return
    kill -KILL -- "-$viewer_pid"
    wait "$viewer_pid" 2>/dev/null || true
    killed() { ! kill -0 "$viewer_pid" 2>/dev/null; }
    wait_for 100 killed || fail "killed: the program outlived SIGKILL"
    end_run 1
    start_run 2 || return
    echo "  run 2, after run 1 was killed, says: $(grep '^thread-viewer:' "$dir/run-2.err")"
    [ "$(store_lines 2)" -eq 0 ] || fail "killed: the run after a killed one did not take the store"
    end_run 2
}

# damaged_start N WHAT: run N must open the thread and say WHAT (a pattern) in one line.
damaged_start() {
    local n=$1 what=$2
    start_run "$n" || return
    echo "  run $n says: $(cat "$dir/run-$n.err")"
    [ "$(store_lines "$n")" -eq 1 ] && grep -q "$what" "$dir/run-$n.err" ||
        fail "$case_name: run $n did not say in one line that the store $what"
    end_run "$n"
}

case_damaged() {
    start_forum || return
    start_run 1 || return
    end_run 1
    local data=$dir/home/.local/share/thread-viewer cache=$dir/home/.cache/thread-viewer file
    # Every file of the store overwritten with garbage of its own size.
    while IFS= read -r -d '' file; do
        head -c "$(stat -c %s "$file")" /dev/urandom >"$file"
    done < <(find "$data" "$cache" -type f ! -name lock -print0)
    damaged_start 2 damaged
    # A file where the store's folder should be, for the data and for the cache.
    rm -rf "$data"
    mkdir -p "$(dirname "$data")" "$(dirname "$cache")"
    echo garbage >"$data"
    damaged_start 3 "cannot use"
    rm -f "$data"
    rm -rf "$cache"
    echo garbage >"$cache"
    damaged_start 4 "cannot use"
}

cases=(kept two ended killed damaged)
run_program_cases store
