#!/usr/bin/env bash
# The questions that keep a reader's work in a page, with the real program on a real X server
# (Xvfb and openbox of its own), driven with real keys and clicks as a reader would: a reply
# posted in the thread's form and then reloaded, a draft in a page that asks before it is left,
# a file attached through the file field's dialog, the page's own boxes (alert, confirm, prompt,
# a page that asks in a loop, in the engine's leave words, or before each reload of itself, and
# the window closed over them), and text typed into a field or an editor frame and not sent.
# For each case the demo forum runs on the build's port with the case's thread as the newest
# one, so that the program opens it at start, and saves every reply's body as it arrived.
#
#   x11_pages_test.sh PROGRAM DEMO_FORUM BASE_URL [CASE...]
#
# CASE is one of the names in the list at the end (all of them when none is given). When the
# program was built with the sanitizers, any report of theirs fails the case.
set -euo pipefail
export LC_ALL=C.UTF-8
source "$(dirname "$0")/x11_program.sh" pages "$1" "$2" "$3" cmp -- "${@:4}"

repost_title='^重新提交表单？$'
# The page's own boxes name who asks, as browsers do.
ask_title=' 显示$'
leave_title='^离开此页？$'
files_title='^选择文件$'

forum_got() { grep -qF "$1" "$dir/forum.log" 2>/dev/null; }
forum_count() { grep -cF "$1" "$dir/forum.log" 2>/dev/null || true; }
replies() { find "$dir/replies" -name '*.body' 2>/dev/null | wc -l; }
box_up() { has_window_titled "$1"; }
box_gone() { ! has_window_titled "$1"; }

# start_thread_case THREAD: the program with THREAD on screen, its page parsed as far as its
# frame; the forum saves the replies in $dir/replies.
start_thread_case() {
    thread=$1
    mkdir -p "$scratch/$case_name/replies"
    start_case --newest "$thread" --save-replies "$scratch/$case_name/replies" || return 1
    if ! wait_for 300 forum_got "GET /frame-$thread.html"; then
        show_log "$dir/viewer.log"
        show_log "$dir/forum.log"
        fail "$case_name: the program did not show thread $thread"
        return 1
    fi
}

# Into the reply box from the end of the page: Shift+Tab passes the send button and the file
# field, whose order the demo forum's form fixes.
focus_reply_box() {
    activate "$win"
    xdotool key --clearmodifiers F6 shift+Tab shift+Tab shift+Tab
}

# press_in BOX KEY...: the keys on the box titled BOX, which then closes.
press_in() {
    local title=$1
    shift
    activate "$(window_titled "$title")"
    xdotool key --clearmodifiers "$@"
    wait_for 50 box_gone "$title" || fail "$case_name: $* left the box \"$title\" open"
}

# The box's other button from its default (取消 or 留下), with Tab, pressed with Space.
press_other_button() { press_in "$1" Tab space; }

# A reply posted from the form, then reloaded: F5 and Ctrl+R ask before anything is sent again;
# Esc and the close box keep the page, and no second POST reaches the forum; 重新提交 posts the
# same reply again.
case_reload_after_reply() {
    start_thread_case 950 || return 0
    local post="POST /forum.php?mod=post&action=reply&tid=950"
    focus_reply_box
    xdotool type --delay 50 'first reply'
    # From the reply box past the file field to the send button.
    xdotool key --clearmodifiers Tab Tab Return
    if ! wait_for 100 forum_got "$post"; then
        fail "$case_name: the form's send button posted nothing"
        end_case
        return 0
    fi
    grep -qF 'first reply' "$dir/replies/1.body" ||
        fail "$case_name: the reply's body lacks the typed text"
    # The answer page's icon is asked for once that page is parsed.
    wait_for 100 forum_got "GET /static/image/common/right.gif" ||
        fail "$case_name: the forum's answer to the reply was not shown"

    local key dismiss
    for key in F5 ctrl+r; do
        for dismiss in Escape alt+F4; do
            activate "$win"
            xdotool key --clearmodifiers "$key"
            if ! wait_for 50 box_up "$repost_title"; then
                fail "$case_name: $key on the answer to a POST asked nothing"
                break 2
            fi
            press_in "$repost_title" "$dismiss"
        done
    done
    # The context menu's 重新加载, on the page's empty part below its text: Up from no item takes
    # the menu's last item.
    activate "$win"
    local height
    height=$(xdotool getwindowgeometry --shell "$win" | sed -n 's/^HEIGHT=//p')
    xdotool mousemove --window "$win" 300 $((height - 60)) click 3
    if wait_for 50 menu_up; then
        xdotool key --clearmodifiers Up Return
        if wait_for 50 box_up "$repost_title"; then
            press_in "$repost_title" Escape
        else
            fail "$case_name: the context menu's 重新加载 asked nothing"
        fi
    else
        fail "$case_name: no context menu on the page"
    fi
    # The renderer gone: the view's own reload after it asks too.
    local renderer
    for renderer in $(pgrep -g "$viewer_pid" -f -- '--type=renderer' || true); do
        kill -KILL "$renderer"
    done
    if wait_for 100 box_up "$repost_title"; then
        press_in "$repost_title" Escape
    else
        fail "$case_name: the reload after the renderer's end asked nothing"
    fi
    # A question that comes again shows the ones before changed nothing.
    activate "$win"
    xdotool key --clearmodifiers F5
    wait_for 50 box_up "$repost_title" || fail "$case_name: the question did not come again"
    if [ "$(forum_count "$post")" -eq 1 ]; then
        echo "  F5, Ctrl+R, 重新加载 and the renderer's end asked; Esc and the close box sent nothing"
    else
        fail "$case_name: $(forum_count "$post") POSTs after cancelled reloads (want 1)"
    fi

    if has_window_titled "$repost_title"; then
        press_other_button "$repost_title"
        if wait_for 100 forum_got_twice "$post"; then
            cmp -s "$dir/replies/1.body" "$dir/replies/2.body" ||
                fail "$case_name: the reply posted again differs from the first"
            echo "  重新提交: the same reply posted again"
        else
            fail "$case_name: 重新提交 posted nothing"
        fi
    fi
    end_case
}
# A window of the program without a title: Qt's pop-up menu.
menu_up() { has_window_titled '^$'; }
forum_got_twice() { [ "$(forum_count "$1")" -ge 2 ]; }

# A page that asks before it is left while its reply box holds a draft: 下一页's key and a jump
# show the question; Esc and the close box stay, and the thread's number stays with the page, so
# that 下一页 then asks for the thread after it; 离开 leaves for that one, and the page's own
# leave-warning does not ask a second time.
case_leave_warning() {
    start_thread_case 956 || return 0
    focus_reply_box
    xdotool type --delay 50 'draft'

    activate "$win"
    xdotool key --clearmodifiers alt+Next
    if ! wait_for 50 box_up "$leave_title"; then
        fail "$case_name: 下一页 left a page with a draft without asking"
        end_case
        return 0
    fi
    press_in "$leave_title" Escape

    activate "$win"
    xdotool key --clearmodifiers ctrl+l
    if wait_for 100 box_up '^请输入：$'; then
        activate "$(window_titled '^请输入：$')"
        xdotool type --delay 50 '960'
        xdotool key --clearmodifiers Return
        if wait_for 50 box_up "$leave_title"; then
            press_in "$leave_title" alt+F4
        else
            fail "$case_name: a jump left a page with a draft without asking"
        fi
    else
        fail "$case_name: Ctrl+L brought no jump box"
    fi

    activate "$win"
    xdotool key --clearmodifiers alt+Next
    if wait_for 50 box_up "$leave_title"; then
        press_other_button "$leave_title"
        ! wait_for 20 box_up "$leave_title" || fail "$case_name: 离开 was asked a second time"
        if wait_for 100 forum_got "GET /thread-957-1-1.html"; then
            echo "  留下 twice kept thread 956; 离开 went on to 957"
        else
            fail "$case_name: 离开 did not open thread 957:" \
                "$(grep -o 'GET /thread-[0-9-]*.html' "$dir/forum.log" | tr '\n' ' ')"
        fi
    else
        fail "$case_name: the second 下一页 did not ask"
    fi
    local thread
    for thread in 958 960; do
        ! forum_got "GET /thread-$thread-" || fail "$case_name: thread $thread was asked for"
    done
    end_case
}

# The file field's dialog, opened with Space on the field: the path typed into it and Enter; the
# reply then carries the file's bytes to the forum.
case_file_field() {
    start_thread_case 950 || return 0
    local file=$dir/upload.txt
    printf 'attached bytes %s\n' "$RANDOM$RANDOM" >"$file"
    activate "$win"
    xdotool key --clearmodifiers F6 shift+Tab shift+Tab space
    if ! wait_for 100 box_up "$files_title"; then
        fail "$case_name: the file field opened no dialog"
        end_case
        return 0
    fi
    activate "$(window_titled "$files_title")"
    # The dialog's name field has the keyboard.
    xdotool type --delay 30 "$file"
    xdotool key --clearmodifiers Return
    wait_for 50 box_gone "$files_title" || fail "$case_name: Enter left the file dialog open"
    activate "$win"
    # F6 puts the keyboard back into the page, which has kept the file field focused, before the
    # keys that go from there to the send button: the page's own focus comes back a moment after
    # the window's, and keys in that moment went to the window.
    xdotool key --clearmodifiers F6 Tab Return
    if ! wait_for 100 forum_got "POST /forum.php?mod=post&action=reply&tid=950"; then
        fail "$case_name: the form with the file posted nothing"
    elif ! grep -qF "$(cat "$file")" "$dir/replies/1.body"; then
        fail "$case_name: the reply does not carry the file's bytes"
    else
        echo "  the reply carried the chosen file ($(stat -c %s "$file") bytes)"
    fi
    end_case
}

# click_at X Y: a click into the page at that place of the window, where the demo forum puts
# its buttons and fields for the cases below.
click_at() {
    activate "$win"
    xdotool mousemove --window "$win" "$1" "$2" click 1
}

# ask BUTTON_X KEY... ANSWER: a click on the question button at BUTTON_X brings a box of the
# page; the keys answer it, and the page sends ANSWER to the forum.
ask() {
    local x=$1 answer=${*: -1}
    local -a keys=("${@:2:$#-2}")
    local before
    before=$(forum_count "GET /answer?$answer")
    click_at "$x" 30
    if ! wait_for 100 box_up "$ask_title"; then
        fail "$case_name: the page's question (button at $x) showed no box"
        return 1
    fi
    press_in "$ask_title" "${keys[@]}"
    if wait_for 100 answered_more "GET /answer?$answer" "$before"; then
        echo "  ${keys[*]}: the page got $answer"
    else
        fail "$case_name: ${keys[*]} did not give the page $answer:" \
            "$(grep -o 'GET /answer?[^ ]*' "$dir/forum.log" | tr '\n' ' ')"
    fi
}
answered_more() { [ "$(forum_count "$1")" -gt "$2" ]; }

# The page's own boxes in Chinese, with the reader's answer going back to the page: confirm()
# answered 确定 (Enter), 取消 (Esc) and by the close box, alert(), prompt() with a typed text,
# its default text and Esc.
case_page_questions() {
    start_thread_case 983 || return 0
    ask 70 Return confirm=yes || { end_case; return 0; }
    ask 70 Escape confirm=no
    ask 70 alt+F4 confirm=no
    [ "$(forum_count "GET /answer?confirm=no")" -eq 2 ] ||
        fail "$case_name: Esc and the close box gave $(forum_count "GET /answer?confirm=no") no's"
    ask 330 Return alert=closed
    ask 460 a b c Return prompt=abc
    # 游客, the default text, percent-encoded by the page.
    ask 460 Return 'prompt=%E6%B8%B8%E5%AE%A2'
    ask 460 Escape prompt=null
    end_case
}

# tick_the_offer NO_FIRST NO_SECOND: the page's first box answered with Enter, then its second
# one with 禁止此页再显示对话框 ticked (Shift+Tab from 确定 to the offer, Space ticks it, Enter
# answers). A box that does not come fails the case with NO_FIRST or NO_SECOND and ends it.
tick_the_offer() {
    if ! wait_for 100 box_up "$ask_title"; then
        fail "$case_name: $1"
        end_case
        return 1
    fi
    activate "$(window_titled "$ask_title")"
    xdotool key --clearmodifiers Return
    sleep 0.5
    if ! wait_for 50 box_up "$ask_title"; then
        fail "$case_name: $2"
        end_case
        return 1
    fi
    activate "$(window_titled "$ask_title")"
    xdotool key --clearmodifiers shift+Tab space Return
}

# A page that asks 30 times in a loop: from the second box on, the box offers to stop the page's
# boxes; the reader ticks it, and the page's loop ends without another box.
case_question_loop() {
    start_thread_case 983 || return 0
    click_at 200 30
    tick_the_offer "the looping page showed no box" "the page's second question showed no box" ||
        return 0
    if wait_for 100 forum_got "GET /answer?loop=done"; then
        echo "  the reader stopped the page's boxes; its loop ended"
    else
        fail "$case_name: the page's loop did not end after its boxes were stopped"
    fi
    ! wait_for 10 box_up "$ask_title" || fail "$case_name: a box came after the page's were stopped"
    # A new document of the page asks again.
    activate "$win"
    xdotool key --clearmodifiers F5
    wait_for 100 forum_got_twice "GET /frame-983.html" || fail "$case_name: F5 reloaded nothing"
    ask 70 Return confirm=yes
    end_case
}

# close_over_box: the window manager closes the main window while a box of the page is open
# over it: the box goes as cancelled, and the program ends within 10 s.
close_over_box() {
    program_gone() { ! kill -0 "$viewer_pid" 2>/dev/null; }
    main_window || { fail "$case_name: no main window to close"; return 1; }
    wmctrl -ic "$win" || true
    if wait_for 100 program_gone; then
        echo "  the window manager's close ended the program while the page's box was open"
    else
        fail "$case_name: the program still runs 10 s after its window was closed over a box"
        return 1
    fi
}

# A page that asks confirm() in the engine's own leave words for ever: each is one of the page's
# boxes (titled with who asks, not our 离开此页？), the second offers 禁止此页再显示对话框, and the
# window closes over them.
case_leave_words_loop() {
    start_thread_case 983 || return 0
    click_at 590 30
    if ! wait_for 100 box_up "$ask_title"; then
        if has_window_titled "$leave_title"; then
            fail "$case_name: the page's confirm() in the leave words asked 离开此页？"
        else
            fail "$case_name: the page's confirm() showed no box"
        fi
        end_case
        return 0
    fi
    activate "$(window_titled "$ask_title")"
    xdotool key --clearmodifiers Escape
    sleep 0.5
    wait_for 50 box_up "$ask_title" || fail "$case_name: the page's loop stopped asking"
    ! has_window_titled "$leave_title" || fail "$case_name: a leave question came"
    close_over_box
    end_case
}

# A page that asks alert() before each reload of itself: its reload keeps the 3 s clock, so the
# box after the reload offers 禁止此页再显示对话框; ticked, the page goes on reloading without a
# box. Then the window closes over another such page's box.
case_reload_loop() {
    start_thread_case 983 || return 0
    click_at 720 30
    tick_the_offer "the reloading page showed no box" "no box after the page's reload" || return 0
    local reloads
    sleep 1
    reloads=$(forum_count "GET /answer?reload")
    if wait_for 30 box_up "$ask_title"; then
        fail "$case_name: a box came after 禁止 was ticked (the reload reset it)"
    elif wait_for 50 answered_more "GET /answer?reload" "$reloads"; then
        echo "  禁止 held across the page's own reloads"
    else
        fail "$case_name: the page stopped reloading"
    fi
    end_case

    # A new program: the window closes while the reloading page's box is open.
    start_thread_case 983 || return 0
    click_at 720 30
    if wait_for 100 box_up "$ask_title"; then
        activate "$(window_titled "$ask_title")"
        xdotool key --clearmodifiers Return
        sleep 0.5
        wait_for 50 box_up "$ask_title" || fail "$case_name: no box after the page's reload"
        close_over_box
    else
        fail "$case_name: the reloading page showed no box"
    fi
    end_case
}

# Text typed into the title field and into the editor frame, not sent: 下一页 asks; 留下 (Esc)
# keeps the page, the text and the number; the form then sent from the title field carries both
# texts, and 下一页 after it goes on without a question.
case_typed_text_stays() {
    start_thread_case 974 || return 0
    wait_for 100 forum_got "GET /edit-frame.html" || fail "$case_name: no editable frame"
    local where x y text
    for where in "200 25 title" "200 90 editor"; do
        read -r x y text <<<"$where"
        click_at "$x" "$y"
        xdotool type --delay 50 "typed $text"
        activate "$win"
        xdotool key --clearmodifiers alt+Next
        if ! wait_for 50 box_up "$leave_title"; then
            fail "$case_name: 下一页 left text typed into the $text without asking"
            end_case
            return 0
        fi
        press_in "$leave_title" Escape
    done
    ! forum_got "GET /thread-975-" || fail "$case_name: 留下 left the page"
    click_at 200 25
    xdotool key --clearmodifiers Return
    if wait_for 100 forum_got "POST /forum.php?mod=post&action=newthread"; then
        grep -qF 'subject=typed+title' "$dir/replies/1.body" && grep -qF 'typed+editor' "$dir/replies/1.body" ||
            fail "$case_name: the form sent after 留下 lacks the typed text: $(cat "$dir/replies/1.body")"
    else
        fail "$case_name: the form was not sent"
    fi
    wait_for 100 forum_got "GET /static/image/common/right.gif" ||
        fail "$case_name: the forum's answer to the form was not shown"
    activate "$win"
    xdotool key --clearmodifiers alt+Next
    if wait_for 100 forum_got "GET /thread-975-1-1.html"; then
        echo "  留下 twice kept the texts and thread 974; after sending, 下一页 went to 975 at once"
    else
        fail "$case_name: 下一页 after the sent form did not open thread 975"
    fi
    end_case
}

# Text typed into an editable frame of another origin: 下一页 asks, and 离开 leaves. Text typed
# and deleted again asks nothing.
case_typed_text_leaves() {
    start_thread_case 974 || return 0
    wait_for 100 forum_got "GET /edit-frame.html" || fail "$case_name: no editable frame"
    click_at 200 25
    xdotool type --delay 50 'ab'
    xdotool key --clearmodifiers BackSpace BackSpace
    click_at 200 180
    xdotool type --delay 50 'note'
    activate "$win"
    xdotool key --clearmodifiers alt+Next
    if wait_for 50 box_up "$leave_title"; then
        press_other_button "$leave_title"
        wait_for 100 forum_got "GET /thread-975-1-1.html" || fail "$case_name: 离开 did not leave"
    else
        fail "$case_name: 下一页 left text typed into a frame of another origin without asking"
    fi
    # Back to 974 (from the forum's page for 975, which holds nothing typed).
    activate "$win"
    xdotool key --clearmodifiers alt+Prior
    wait_for 100 forum_got_twice "GET /edit-frame.html" || fail "$case_name: 上一页 did not go back"
    click_at 200 90
    xdotool type --delay 50 'x'
    xdotool key --clearmodifiers BackSpace
    activate "$win"
    xdotool key --clearmodifiers alt+Next
    if wait_for 100 forum_got_twice "GET /thread-975-1-1.html"; then
        echo "  离开 left the typed frame; typed and deleted text asked nothing"
    else
        fail "$case_name: 下一页 did not leave a page whose typing was deleted"
    fi
    ! has_window_titled "$leave_title" || fail "$case_name: deleted text still asked"
    end_case
}

cases=(reload_after_reply leave_warning file_field page_questions question_loop leave_words_loop
    reload_loop typed_text_stays typed_text_leaves)
run_program_cases pages
