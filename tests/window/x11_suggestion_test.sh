#!/usr/bin/env bash
# The suggestion button of the real program on a real X server (Xvfb and openbox of its own),
# driven as a user would with xdotool: the key, the two boxes typed into and confirmed with
# Enter, the box that follows, and the main window closed over it. For each case the demo forum runs on the build's port, answering
# suggestions as the case says, and saves every suggestion's body as it arrived.
#
#   x11_suggestion_test.sh PROGRAM DEMO_FORUM BASE_URL [CASE...]
#
# CASE is one of the names in the table at the end (all of them when none is given). When the
# program was built with the sanitizers, any report of theirs fails the case.
set -euo pipefail
# xdotool types the Chinese text through a UTF-8 locale; the tools' output is read as English.
export LC_ALL=C.UTF-8
source "$(dirname "$0")/x11_program.sh" suggestion "$1" "$2" "$3" xmodmap iconv cmp wmctrl -- "${@:4}"

# "中文问题 a&b=c" and "QQ 10001": what the user types into the two boxes.
problem='中文问题 a&b=c'
contact='QQ 10001'
thanks_title='感谢您的支持~'
failure_title='建议未能送达'

# Answers the box titled $1 as a user would: it gets the focus, and Enter presses its default.
confirm_box() {
    local box
    box=$(window_titled "$1")
    [ -n "$box" ] || return 1
    activate "$box"
    xdotool key --clearmodifiers Return
}

type_text() { xdotool type --delay 100 "$1"; }
map_chinese_keys "$problem$contact"

# 建议 by its key on the main window; then the two boxes, each typed into (unless $1/$2 is
# empty, which keeps the text the box shows) and confirmed with Enter.
suggest() {
    local typed_problem=$1 typed_contact=$2 title
    activate "$win"
    xdotool key --clearmodifiers alt+shift+i
    for title in '请输入您要反馈的问题！' '请输入您的联系方式！'; do
        if ! wait_for 100 has_window_titled "$title"; then
            fail "$case_name: the box \"$title\" did not appear"
            return 1
        fi
        local box
        box=$(window_titled "$title")
        activate "$box"
        local text=$typed_problem
        [ "$title" = '请输入您要反馈的问题！' ] || text=$typed_contact
        # The field's text is selected: what is typed replaces it.
        [ -z "$text" ] || type_text "$text"
        xdotool key --clearmodifiers Return
        box_gone() { [ -z "$(window_titled "$title")" ]; }
        wait_for 50 box_gone || { fail "$case_name: Enter left the box \"$title\" open"; return 1; }
    done
}

# The demo forum of the case saves every suggestion's body as it arrived, in $dir/suggestions.
start_suggestion_case() {
    mkdir -p "$scratch/$case_name/suggestions"
    start_case --save-suggestions "$scratch/$case_name/suggestions" "$@"
}

# Ends the program as a user does: any box answered, then the window closed.
end_suggestion_case() {
    local title
    for title in "$failure_title" "$thanks_title"; do
        if has_window_titled "$title"; then
            confirm_box "$title"
        fi
    done
    end_case
}

# The bytes of the body that the typed texts make: GBK, nothing escaped.
expected_body() {
    printf 'title=%s&content=%s' "$contact" "$problem" | iconv -f UTF-8 -t GBK
}

saved() { [ -e "$dir/suggestions/$1.body" ]; }

# A 404 answer: the failure box, never the thanks; then Enter, Enter sends the same bytes again.
case_error_then_resend() {
    start_suggestion_case --feedback-status 404 --feedback-body '<html>not found</html>' || return 0
    suggest "$problem" "$contact" || return 0
    if wait_for 150 has_window_titled "$failure_title"; then
        has_window_titled "$thanks_title" && fail "$case_name: a thanks box came with the 404"
        confirm_box "$failure_title"
        box_closed() { ! has_window_titled "$failure_title"; }
        wait_for 50 box_closed || fail "$case_name: Enter did not close the failure box"
    else
        fail "$case_name: no failure box after a 404 answer"
    fi
    has_window_titled "$thanks_title" && fail "$case_name: a thanks box came with the 404"
    if ! saved 1; then
        fail "$case_name: the forum got no suggestion"
    elif ! cmp -s "$dir/suggestions/1.body" <(expected_body); then
        fail "$case_name: the body is not the typed texts in GBK:" \
            "$(od -An -c "$dir/suggestions/1.body" | tr -s ' ' | head -c 200)"
    fi

    # The boxes show the kept texts, selected: Enter, Enter sends them again.
    suggest "" "" || return 0
    if ! wait_for 150 saved 2; then
        fail "$case_name: Enter, Enter after the failure sent nothing"
    elif ! cmp -s "$dir/suggestions/1.body" "$dir/suggestions/2.body"; then
        fail "$case_name: the second body differs from the first"
    fi
    wait_for 150 has_window_titled "$failure_title" ||
        fail "$case_name: no failure box after the second 404"
    echo "  404: failure box, no thanks; resent $(stat -c %s "$dir/suggestions/2.body" 2>/dev/null) identical bytes"
    end_suggestion_case
}

# A 200 answer with a body is thanked, and no failure box comes.
case_thanked() {
    start_suggestion_case || return 0
    suggest "$problem" "$contact" || return 0
    if wait_for 150 has_window_titled "$thanks_title"; then
        has_window_titled "$failure_title" && fail "$case_name: a failure box came with the thanks"
        confirm_box "$thanks_title"
        echo "  200: thanked"
    else
        fail "$case_name: no thanks box after a 200 answer"
    fi
    saved 1 || fail "$case_name: the forum got no suggestion"
    end_suggestion_case
}

# The window closed while the answer is 30 s away: the program ends within 2 s, and no box
# shows meanwhile.
case_close_during_wait() {
    start_suggestion_case --feedback-delay-ms 30000 || return 0
    suggest "$problem" "$contact" || return 0
    if ! wait_for 100 saved 1; then
        fail "$case_name: the suggestion did not reach the forum"
        end_suggestion_case
        return 0
    fi
    sleep 0.5
    local started ended boxes=""
    started=$(now_ms)
    # Alt+F4 on the main window: openbox closes it, as its close button would.
    activate "$win"
    xdotool key --clearmodifiers alt+F4
    while kill -0 "$viewer_pid" 2>/dev/null && [ $(($(now_ms) - started)) -lt 10000 ]; do
        if has_window_titled "$failure_title" || has_window_titled "$thanks_title"; then
            boxes=shown
        fi
        sleep 0.05
    done
    ended=$(now_ms)
    if kill -0 "$viewer_pid" 2>/dev/null; then
        fail "$case_name: the program still runs 10 s after its window was closed"
    else
        echo "  closed during the wait: the program ended $((ended - started)) ms after Alt+F4"
        [ $((ended - started)) -le 2000 ] ||
            fail "$case_name: the program took $((ended - started)) ms to end (want at most 2000)"
    fi
    [ -z "$boxes" ] || fail "$case_name: a box appeared after the window was closed"
    end_suggestion_case
}

# Closes the main window, as its close button would, with its box left open: the box goes
# with the window and the program ends within 5 s.
close_window_over_box() {
    local title started ended box_left=""
    started=$(now_ms)
    # The close request goes to the main window itself, whichever window has the focus.
    wmctrl -i -c "$win"
    while kill -0 "$viewer_pid" 2>/dev/null && [ $(($(now_ms) - started)) -lt 10000 ]; do
        sleep 0.05
    done
    ended=$(now_ms)
    if kill -0 "$viewer_pid" 2>/dev/null; then
        for title in "$failure_title" "$thanks_title"; do
            has_window_titled "$title" && box_left=" with the box \"$title\" still open"
        done
        fail "$case_name: the program still runs 10 s after its window was closed$box_left"
        return 1
    fi
    echo "  the window closed over its box: the program ended $((ended - started)) ms after"
    [ $((ended - started)) -le 5000 ] ||
        fail "$case_name: the program took $((ended - started)) ms to end (want at most 5000)"
}

# A feedback address that redirects the POST, one row each: the status, the box that follows,
# how many suggestions arrive (at /qq.txt, then at /moved.txt), and whether a GET of the moved
# address came (a form turned into a GET carries nothing). Each row ends with the box left
# open and the main window closed.
redirect_row() {
    local status=$1 box=$2 arrivals=$3 other=$thanks_title
    [ "$box" = "$failure_title" ] || other=$failure_title
    start_suggestion_case --feedback-redirect "$status" || return 0
    suggest "$problem" "$contact" || return 0
    if wait_for 150 has_window_titled "$box"; then
        has_window_titled "$other" && fail "$case_name: \"$other\" came after a $status"
    else
        fail "$case_name: no \"$box\" after a $status"
        has_window_titled "$other" && fail "$case_name: \"$other\" came after a $status"
    fi
    local n
    for n in $(seq 1 "$arrivals"); do
        if ! saved "$n"; then
            fail "$case_name: suggestion $n of $arrivals did not arrive"
        elif ! cmp -s "$dir/suggestions/$n.body" <(expected_body); then
            fail "$case_name: suggestion $n is not the typed texts in GBK"
        fi
    done
    saved $((arrivals + 1)) && fail "$case_name: more than $arrivals suggestions arrived"
    grep -q '^GET /moved.txt' "$dir/forum.log" &&
        fail "$case_name: the form was sent on as a GET without the texts"
    grep -q "^POST /moved.txt" "$dir/forum.log" || [ "$arrivals" -lt 2 ] ||
        fail "$case_name: the same POST did not follow the $status"
    echo "  $status: checked for \"$box\" and $arrivals suggestion(s)"
    main_window || fail "$case_name: the main window is gone"
    close_window_over_box || true
    end_processes
}
case_redirect_301() { redirect_row 301 "$failure_title" 1; }
case_redirect_303() { redirect_row 303 "$failure_title" 1; }
case_redirect_307() { redirect_row 307 "$thanks_title" 2; }
case_redirect_308() { redirect_row 308 "$thanks_title" 2; }

cases=(error_then_resend thanked close_during_wait redirect_301 redirect_303 redirect_307
    redirect_308)
run_program_cases suggestion
