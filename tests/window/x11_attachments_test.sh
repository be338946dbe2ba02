#!/usr/bin/env bash
# Attachments saved with the real program on a real X server (Xvfb and openbox of its own), as a
# reader does it with the keyboard: Tab to the attachment's link in the thread on screen, Enter,
# and the save dialog answered with Enter or Esc. For each case the demo forum runs on the
# build's port with thread 985, whose first page links its attachments, as the newest thread, so
# that the program opens it at start.
#
#   x11_attachments_test.sh PROGRAM DEMO_FORUM BASE_URL [CASE...]
#
# CASE is one of the names in the list at the end (all of them when none is given). When the
# program was built with the sanitizers, any report of theirs fails the case.
set -euo pipefail
export LC_ALL=C.UTF-8
source "$(dirname "$0")/x11_program.sh" attachments "$1" "$2" "$3" curl cmp -- "${@:4}"

thread=985
dialog_title='^保存附件$'
# The page's stops for Tab before its attachments: the three links of the header, the search
# box's field and button, and the link of the path.
links_before=6

# What the reader's download folder holds, and what the program keeps in its cache folder
# (every staging folder and lock; the files only, locks aside).
downloads() { ls -A "$dir/home/Downloads" 2>/dev/null || true; }
staging() { find "$dir/home/.cache" -mindepth 1 -path '*/downloads/*' 2>/dev/null || true; }
staged() { find "$dir/home/.cache" -path '*/downloads/*' -type f ! -name '*.lock' 2>/dev/null || true; }

# The save dialog and the questions it asks carry its title: how many are up.
dialogs() { xdotool search --all --onlyvisible --pid "$viewer_pid" --name "$dialog_title" 2>/dev/null | wc -l; }
dialog_up() { [ "$(dialogs)" -ge 1 ]; }
dialog_gone() { [ "$(dialogs)" -eq 0 ]; }
forum_got() { grep -qF "GET /$1" "$dir/forum.log" 2>/dev/null; }

# start_thread_case: the program with thread 985 on screen.
start_thread_case() {
    start_case --newest "$thread" || return 1
    if ! wait_for 300 forum_got "thread-$thread-1-1.html"; then
        fail "$case_name: the program did not ask for thread $thread"
        return 1
    fi
    # The page has been read past its attachments once its frame, further down, is asked for,
    # and it has loaded once the engine asks for the forum's icon.
    if ! wait_for 300 forum_got "frame-$thread.html" || ! wait_for 300 forum_got favicon.ico; then
        fail "$case_name: thread $thread did not load (no request for its frame and icon)"
        return 1
    fi
    # A page takes no keys until it has been painted once: the engine hands a Tab that comes
    # before to the window, which moves the keyboard on to the buttons. Nothing that the
    # program shows outside tells when that is.
    sleep 0.5
}

# step_on: 下一页 from the thread, and the forum asked for the next one; what the program did
# with the keys before it is done by then.
step_on() {
    activate "$win"
    xdotool key --clearmodifiers alt+Next
    wait_for 150 forum_got "thread-$((thread + 1))-1-1.html"
}

# open_attachment AID: Tab to the link of attachment AID from the top of the page, and Enter;
# the save dialog comes up and gets the keyboard.
open_attachment() {
    local i
    activate "$win"
    for ((i = 0; i < links_before + $1; i++)); do
        xdotool key --clearmodifiers Tab
    done
    xdotool key --clearmodifiers Return
    if ! wait_for 150 dialog_up; then
        fail "$case_name: Enter on attachment $1's link brought no save dialog"
        return 1
    fi
    activate "$(window_titled "$dialog_title")"
}

# Enter saves under the forum's GBK name in the download folder, where nothing was before the
# answer; the bytes are the forum's; the thread stays, and 下一页 steps from it.
case_save_with_enter() {
    start_thread_case || return 0
    open_attachment 2 || return 0
    sleep 0.5
    [ -z "$(downloads)" ] || fail "$case_name: before the answer the download folder holds $(downloads)"
    xdotool key --clearmodifiers Return
    local name='骑行路线图.zip'
    saved() { [ "$(downloads)" = "$name" ] && [ -z "$(staged)" ]; }
    if ! wait_for 200 saved; then
        fail "$case_name: not saved as $name (download folder: $(downloads | tr '\n' ' '); staged: $(staged))"
    else
        curl -fsS -o "$dir/expected" "${base_url}forum.php?mod=attachment&aid=2"
        cmp -s "$dir/expected" "$dir/home/Downloads/$name" ||
            fail "$case_name: the saved file is not the forum's bytes"
        echo "  saved $(stat -c %s "$dir/home/Downloads/$name") bytes as $name"
    fi
    dialog_gone || fail "$case_name: the dialog stayed"
    step_on || fail "$case_name: 下一页 after the download did not step to thread $((thread + 1))"
    end_case
}

# Esc cancels: nothing is written, neither in the download folder nor left in the cache.
case_cancel() {
    start_thread_case || return 0
    open_attachment 1 || return 0
    xdotool key --clearmodifiers Escape
    wait_for 50 dialog_gone || fail "$case_name: Esc left the dialog open"
    step_on || fail "$case_name: 下一页 after Esc did not step to thread $((thread + 1))"
    [ -z "$(downloads)" ] || fail "$case_name: the download folder holds $(downloads) after Esc"
    [ -z "$(staged)" ] || fail "$case_name: the cache holds $(staged) after Esc"
    end_case
}

# A name that is there already: Enter asks, and its default, No, keeps the reader's file.
case_overwrite_asked() {
    start_thread_case || return 0
    local name='帖子附件 说明.txt'
    mkdir -p "$dir/home/Downloads"
    echo "the reader's own file" >"$dir/home/Downloads/$name"
    open_attachment 1 || return 0
    xdotool key --clearmodifiers Return
    asked() { [ "$(dialogs)" -ge 2 ]; }
    if wait_for 100 asked; then
        activate "$(xdotool search --all --onlyvisible --pid "$viewer_pid" --name "$dialog_title" | tail -n 1)"
        xdotool key --clearmodifiers Return
        answered() { [ "$(dialogs)" -eq 1 ]; }
        wait_for 50 answered || fail "$case_name: Enter did not answer the question"
        activate "$(window_titled "$dialog_title")"
        xdotool key --clearmodifiers Escape
        wait_for 50 dialog_gone || fail "$case_name: Esc left the dialog open"
    else
        fail "$case_name: Enter on an existing name asked nothing"
    fi
    step_on || fail "$case_name: 下一页 after the answer did not step to thread $((thread + 1))"
    [ "$(cat "$dir/home/Downloads/$name")" = "the reader's own file" ] ||
        fail "$case_name: the reader's file was replaced"
    [ "$(downloads)" = "$name" ] || fail "$case_name: the download folder holds $(downloads | tr '\n' ' ')"
    [ -z "$(staged)" ] || fail "$case_name: the cache holds $(staged)"
    end_case
}

# The window closed during a 20 s download: the program ends, and no part is left anywhere.
case_close_mid_download() {
    start_thread_case || return 0
    open_attachment 4 || return 0
    xdotool key --clearmodifiers Return
    running() { [ -n "$(staged)" ]; }
    wait_for 100 running || fail "$case_name: no transfer under way after Enter"
    # The save dialog has just gone: the window manager gives the focus back to the main window
    # a moment later, and an Alt+F4 before that is lost. No event of the program's tells when.
    sleep 1
    local started
    started=$(now_ms)
    end_case
    echo "  closed mid-download: the program ended $(($(now_ms) - started)) ms after Alt+F4"
    [ -z "$(downloads)" ] || fail "$case_name: the download folder holds $(downloads) after the close"
    [ -z "$(staging)" ] || fail "$case_name: the cache holds $(staging | tr '\n' ' ') after the close"
}

# The window manager closes the main window while the save dialog is open over it (Qt drops such
# a close by itself): the dialog goes as cancelled, the program ends within 10 s, and nothing of
# the download is left.
case_close_over_dialog() {
    start_thread_case || return 0
    open_attachment 1 || return 0
    program_gone() { ! kill -0 "$viewer_pid" 2>/dev/null; }
    main_window && wmctrl -ic "$win"
    if wait_for 100 program_gone; then
        echo "  the window manager's close ended the program over the save dialog"
    else
        fail "$case_name: the program still runs 10 s after its window was closed over the dialog"
    fi
    end_case
    [ -z "$(downloads)" ] || fail "$case_name: the download folder holds $(downloads) after the close"
    [ -z "$(staging)" ] || fail "$case_name: the cache holds $(staging | tr '\n' ' ') after the close"
}

# Two downloads of one name: the slow one saved as 大文件.bin, then, while it runs, the small one
# of the same name, which the dialog offers as 大文件 (1).bin. Both files end in the folder, each
# with its own bytes.
case_same_name() {
    start_thread_case || return 0
    open_attachment 4 || return 0
    xdotool key --clearmodifiers Return
    running() { [ -n "$(staged)" ]; }
    wait_for 100 running || fail "$case_name: no transfer under way after Enter"
    wait_for 50 dialog_gone || fail "$case_name: the first dialog stayed"
    # From the slow attachment's link, where the focus came back, on to the last one.
    activate "$win"
    xdotool key --clearmodifiers Tab Tab Return
    if ! wait_for 150 dialog_up; then
        fail "$case_name: the second attachment brought no save dialog"
        end_case
        return 0
    fi
    activate "$(window_titled "$dialog_title")"
    xdotool key --clearmodifiers Return
    local first='大文件.bin' second='大文件 (1).bin'
    curl -fsS -o "$dir/expected4" "${base_url}forum.php?mod=attachment&aid=4"
    curl -fsS -o "$dir/expected6" "${base_url}forum.php?mod=attachment&aid=6"
    both() { [ "$(downloads | tr '\n' '|')" = "$second|$first|" ] && [ -z "$(staged)" ]; }
    if ! wait_for 600 both; then
        fail "$case_name: the download folder holds $(downloads | tr '\n' ' ')(staged: $(staged))"
    else
        cmp -s "$dir/expected6" "$dir/home/Downloads/$second" ||
            fail "$case_name: $second is not the second attachment"
        cmp -s "$dir/expected4" "$dir/home/Downloads/$first" ||
            fail "$case_name: $first is not the first attachment"
    fi
    end_case
}

# The folder chosen for a slow download is removed before it ends: the bytes stay in the staging
# folder, and nothing appears where the folder was. The window's close asks first: 取消 (the
# default, Enter) keeps the window and the bytes; 关闭 ends the program and takes them away.
case_folder_gone() {
    start_thread_case || return 0
    open_attachment 4 || return 0
    xdotool key --clearmodifiers Return
    running() { [ -n "$(staged)" ]; }
    wait_for 100 running || fail "$case_name: no transfer under way after Enter"
    rm -rf "$dir/home/Downloads"
    # The whole attachment, under its staging name, once the transfer has ended.
    local size=$((2 << 20))
    kept() {
        local file
        file=$(staged)
        [ "$(echo "$file" | wc -l)" -eq 1 ] && [ -n "$file" ] && [ "${file%.download}" = "$file" ] &&
            [ "$(stat -c %s "$file")" -eq "$size" ]
    }
    wait_for 600 kept || fail "$case_name: the bytes were not kept (staged: $(staged))"
    [ ! -e "$dir/home/Downloads" ] || fail "$case_name: the folder is back: $(downloads | tr '\n' ' ')"
    local question='^关闭窗口？$' kept_file
    kept_file=$(staged)
    # ask_close KEYS: Alt+F4 on the main window brings the question, which KEYS answer.
    ask_close() {
        activate "$win"
        xdotool key --clearmodifiers alt+F4
        if ! wait_for 100 has_window_titled "$question"; then
            fail "$case_name: Alt+F4 with kept bytes asked nothing"
            return 1
        fi
        activate "$(window_titled "$question")"
        xdotool key --clearmodifiers "$@"
    }
    question_gone() { ! has_window_titled "$question"; }
    if ask_close Return; then
        wait_for 50 question_gone || fail "$case_name: 取消 left the question open"
        sleep 1
        kill -0 "$viewer_pid" 2>/dev/null && main_window ||
            fail "$case_name: 取消 did not keep the window"
        [ "$(staged)" = "$kept_file" ] || fail "$case_name: 取消 did not keep the bytes (staged: $(staged))"
        if ask_close Tab Return; then
            program_gone() { ! kill -0 "$viewer_pid" 2>/dev/null; }
            wait_for 300 program_gone || fail "$case_name: 关闭 did not end the program"
        fi
    fi
    end_processes
    [ -z "$(staging)" ] || fail "$case_name: the cache holds $(staging | tr '\n' ' ') after the close"
}

cases=(save_with_enter cancel overwrite_asked close_mid_download close_over_dialog same_name
    folder_gone)
run_program_cases attachments
