#!/usr/bin/env bash
# The real program's start-up on a real X server (Xvfb and openbox), whatever the forum does: the
# window must be on screen within 2 s of the start in every case.
#   - The forum gives no thread number (it is down, its list has no rows of the expected shape, or
#     it sends its list a byte every three seconds): the view must open the newest list rather
#     than an address that names no thread, and a reload (Esc, then F5) must ask for the list
#     again. The dripping case takes about 40 s: the discovery gives up after 36 s in all.
#   - The forum answers its list after 1.5 s: the window waits for it and first shows with the
#     thread opened, from the list as the forum's current pages write it (CRLF, relative links)
#     and as its earlier generation did (the markers' own shape). After 5 s: the window shows before, and the thread opens once the answer is
#     in, with no second request for the list. Either way the keyboard is then in the thread's
#     page (Tab reaches its links), not on a button.
#   - The reader acts while the 5 s answer is awaited (Esc then F5, Esc then 最新贴, or the
#     next-thread key): what the reader asked for happens, and the late answer opens nothing.
#     After Esc the waiting page says that the opening was stopped, and how to go on; the page's
#     text is read as a reader would copy it (Ctrl+A, Ctrl+C), with CLIPBOARD_TOOL.
#   - The reader opens 建议 while the answer is awaited, which moves nothing: once the box is
#     closed, the thread that the forum gave opens.
#
#   x11_start_test.sh PROGRAM DEMO_FORUM BASE_URL CLIPBOARD_TOOL [CASE...]
#
# CASE is one of the names in the table at the end (all of them when none is given).
set -euo pipefail
program=$1
demo_forum=$2
base_url=$3
clipboard_tool=$4
shift 4
cases_wanted=("$@")

# The tools' output is read as English, whatever the caller's locale; a bare environment has none.
export LC_ALL=C.UTF-8

source "$(dirname "$0")/x11_session.sh"
require_demo_forum "$base_url"
require_tools Xvfb dbus-daemon openbox xdotool xwininfo xprop

open_scratch start

list_target='/forum.php?mod=guide&view=new'
newest_target='/thread-987-1-1.html'
# The window must be on screen this long after the start at the latest. The program leaves the
# window's show and the window manager about 0.3 s of it; on a machine busy with other work they
# can take longer, which is what the allowance is for. A window held back by the discovery comes
# after 5 s, or 36 s, in the cases below.
show_bound_ms=2000
show_allowance_ms=500

# The forum logs each request with its arrival time (ms since the epoch) in front.
# How often the forum's log shows a GET of exactly this target.
asked_count() { cut -d' ' -f2- "$dir/forum.log" 2>/dev/null | grep -cxF "GET $1" || true; }
asked_at_least() { [ "$(asked_count "$1")" -ge "$2" ]; }
# The arrival time of the first GET of this target.
asked_at() { grep -m1 -F " GET $1" "$dir/forum.log" | cut -d' ' -f1; }

# keys_reach_the_page NAME: once the thread has loaded (its frame and the forum's icon asked for),
# the keyboard is in the page, wherever the window was when it got it: three Tabs reach the
# header's third link, 精华, and Enter follows it.
keys_reach_the_page() {
    local digest='/forum.php?mod=guide&view=digest' number=${newest_target#/thread-}
    if ! wait_for 150 grep -qF "GET /frame-${number%%-*}.html" "$dir/forum.log" ||
        ! wait_for 150 grep -qF "GET /favicon.ico" "$dir/forum.log"; then
        fail "$1: the thread did not load (no request for its frame and icon)"
        return 0
    fi
    # A page takes no keys until it has been painted once, and nothing outside tells when.
    sleep 0.5
    xdotool windowactivate --sync "$win" >/dev/null 2>&1 || true
    xdotool key --clearmodifiers Tab Tab Tab Return
    wait_for 150 asked_at_least "$digest" 1 ||
        fail "$1: Tab Tab Tab Enter in the thread did not follow 精华 (the keys went elsewhere)"
}

# The demo forum on the build's port, with the options given.
start_forum() {
    setsid "$demo_forum" --base-url "$base_url" --log-times "$@" >"$dir/forum.log" 2>&1 </dev/null &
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

# Esc, as a reader stops a page that is still coming (the dripping list), then F5.
esc_then_f5() {
    xdotool windowactivate --sync "$win" >/dev/null 2>&1 || true
    xdotool key Escape
    sleep 0.5
    xdotool key F5
}

# The page's text as the reader copies it: Ctrl+A and Ctrl+C in the page, then the clipboard.
page_text() {
    xdotool windowactivate --sync "$win" >/dev/null 2>&1 || true
    xdotool key F6 ctrl+a ctrl+c
    sleep 0.3
    QT_QPA_PLATFORM=xcb timeout 10 "$clipboard_tool" 2>/dev/null
}

# Esc on the waiting page: the page no longer says that it opens anything; it says that the
# opening was stopped, and that F5 or 最新贴 goes on.
esc_then_read() {
    local name=$1 text=
    xdotool windowactivate --sync "$win" >/dev/null 2>&1 || true
    xdotool key Escape
    stopped_page() { text=$(page_text); [[ "$text" == *已停止打开最新帖子* ]]; }
    if wait_for 30 stopped_page; then
        echo "  after Esc the page says: $(echo "$text" | tr '\n' ' ')"
        [[ "$text" != *正在打开* ]] || fail "$name: the page still says that it opens the thread"
        [[ "$text" == *F5* && "$text" == *最新贴* ]] ||
            fail "$name: the page does not say how to go on (F5, 最新贴): $text"
    else
        fail "$name: after Esc the page says: $(echo "$text" | tr '\n' ' ')"
    fi
}

# After a reader's act while the list was awaited: the discovery's answer, once the forum has
# sent it, must open nothing. Its time is known from the forum's clock: nothing else happens that
# a test could wait for, as the program has closed that connection.
late_answer_opens_nothing() {
    local name=$1 delay_ms=$2 asked
    asked=$(asked_at "$list_target")
    while [ "$(now_ms)" -lt $((asked + delay_ms + 1500)) ]; do sleep 0.2; done
    ! grep -qF "GET $newest_target" "$dir/forum.log" ||
        fail "$name: the discovery's late answer opened the newest thread"
}

# run_case NAME FORUM SHOW AFTER
#   FORUM: "down" (nothing listens until the window is up), or the demo forum's options, with
#   commas for blanks. SHOW: "early" (the window must be up before the forum's answer) or
#   "answered" (the window must wait for the answer, held back by --list-delay-ms). AFTER: what
#   follows once the window is up:
#     reload   the view opens the newest list; Esc and F5 ask for it again
#     thread   the newest thread opens, and the list is asked for once only
#     esc      Esc on the waiting page, then F5: the list is asked for; the late answer does nothing
#     next     the next-thread key on the waiting page opens thread 1; the late answer does nothing
#     escnew   Esc on the waiting page, its text, then 最新贴 asks for the list; the late answer
#              does nothing
#     suggest  建议 on the waiting page; its box closed after the forum has answered, the newest
#              thread opens
run_case() {
    local name=$1 forum=$2 show=$3 after=$4
    local delay_ms=0
    [[ "$forum" =~ --list-delay-ms,([0-9]+) ]] && delay_ms=${BASH_REMATCH[1]}
    dir=$scratch/$name
    mkdir -p "$dir/home" "$dir/runtime"
    chmod 700 "$dir/runtime"
    echo "== $name: forum $forum, window $show, then $after"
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
    # Polled every 20 ms, so that the time seen is close to the show's own.
    local polls=0
    until find_window || [ $((polls += 1)) -gt 500 ]; do sleep 0.02; done
    if [ -z "$win" ] || ! find_window; then
        show_log "$dir/viewer.log"
        fail "$name: the window did not appear within 10 s"
    else
        shown=$(now_ms)
        echo "  window shown after $((shown - started)) ms"
        [ $((shown - started)) -le $((show_bound_ms + show_allowance_ms)) ] ||
            fail "$name: the window showed only after $((shown - started)) ms"
        [ $((shown - started)) -le "$show_bound_ms" ] ||
            echo "  (late by $((shown - started - show_bound_ms)) ms: a busy machine?)"
        if [ "$delay_ms" -gt 0 ]; then
            local answered=$(($(asked_at "$list_target") + delay_ms))
            echo "  the list was answered $((answered - started)) ms after the start"
            case $show in
            early)
                [ "$shown" -lt "$answered" ] ||
                    fail "$name: the window waited for the forum's answer" ;;
            answered)
                [ "$shown" -ge "$answered" ] ||
                    fail "$name: the window showed $((answered - shown)) ms before the forum's answer" ;;
            esac
        fi

        case $after in
        reload)
            if [ "$forum" = down ]; then
                # The forum comes up; the reader reloads what the view shows.
                start_forum
            else
                # The discovery's request, then the view's own.
                wait_for 500 asked_at_least "$list_target" 2 ||
                    fail "$name: the view did not open the newest list (asked $(asked_count "$list_target") times)"
            fi
            local before
            before=$(asked_count "$list_target")
            # Esc may come before the engine has the answer's head, which leaves the blank page
            # that the view starts on: F5 there must still ask for the list.
            esc_then_f5
            wait_for 300 asked_at_least "$list_target" $((before + 1)) ||
                fail "$name: F5 did not ask for the newest list again" ;;
        thread)
            wait_for $((delay_ms / 100 + 150)) grep -qF "GET $newest_target" "$dir/forum.log" ||
                fail "$name: the newest thread did not open"
            [ "$(asked_count "$list_target")" -eq 1 ] ||
                fail "$name: the list was asked for $(asked_count "$list_target") times"
            keys_reach_the_page "$name" ;;
        esc)
            esc_then_read "$name"
            xdotool key F5
            wait_for 300 asked_at_least "$list_target" 2 ||
                fail "$name: F5 on the waiting page did not ask for the newest list"
            late_answer_opens_nothing "$name" "$delay_ms" ;;
        escnew)
            esc_then_read "$name"
            xdotool windowactivate --sync "$win" >/dev/null 2>&1 || true
            xdotool key alt+Home
            wait_for 300 asked_at_least "$list_target" 2 ||
                fail "$name: 最新贴 on the stopped page did not ask for the newest list"
            late_answer_opens_nothing "$name" "$delay_ms" ;;
        suggest)
            xdotool windowactivate --sync "$win" >/dev/null 2>&1 || true
            xdotool key alt+shift+i
            local box=
            suggestion_box() { box=$(xdotool search --onlyvisible --name '^请输入您要反馈的问题！$' 2>/dev/null | head -n 1); [ -n "$box" ]; }
            if wait_for 100 suggestion_box; then
                # Closed only once the forum's answer is in.
                local asked
                asked=$(asked_at "$list_target")
                while [ "$(now_ms)" -lt $((asked + delay_ms + 500)) ]; do sleep 0.2; done
                xdotool windowactivate --sync "$box" >/dev/null 2>&1 || true
                xdotool key Escape
                wait_for 150 grep -qF "GET $newest_target" "$dir/forum.log" ||
                    fail "$name: after 建议 the newest thread did not open"
                [ "$(asked_count "$list_target")" -eq 1 ] ||
                    fail "$name: the list was asked for $(asked_count "$list_target") times"
            else
                fail "$name: 建议 brought no box"
            fi ;;
        next)
            xdotool windowactivate --sync "$win" >/dev/null 2>&1 || true
            xdotool key alt+Next
            wait_for 300 grep -qF "GET /thread-1-1-1.html" "$dir/forum.log" ||
                fail "$name: the next-thread key did not open thread 1"
            late_answer_opens_nothing "$name" "$delay_ms" ;;
        esac
        ! grep -q -- 'thread--1-1' "$dir/forum.log" 2>/dev/null ||
            fail "$name: the view asked for the address of no thread"
        echo "  the forum was asked for:"
        grep -E '^[0-9]+ (GET|POST) ' "$dir/forum.log" | sed 's/^/    /' | head -n 12 || true
    fi
    stop "$viewer_pid"
    viewer_pid=
    [ -z "$forum_pid" ] || stop "$forum_pid"
    forum_pid=
}

start_display "$scratch" openbox 1280x1024 || { echo "FAIL: no X server with a window manager"; exit 1; }

#     name                  forum                        window     then
cases=(
    "forum_down             down                         early      reload"
    "list_without_markers   --list-without-markers       early      reload"
    "dripping_list          --list-drip-ms,3000          early      reload"
    "list_after_1500_ms     --list-delay-ms,1500         answered   thread"
    "earlier_list_shape     --old-list-shape,--list-delay-ms,1500 answered thread"
    "list_after_5000_ms     --list-delay-ms,5000         early      thread"
    "esc_while_waiting      --list-delay-ms,5000         early      esc"
    "next_while_waiting     --list-delay-ms,5000         early      next"
    "newest_after_esc       --list-delay-ms,5000         early      escnew"
    "suggest_while_waiting  --list-delay-ms,5000         early      suggest"
)
run_cases start-up
