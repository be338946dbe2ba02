#!/usr/bin/env bash
# The real program as a screen reader meets it, on a real X server (Xvfb and openbox of its own)
# with the desktop's accessibility bus (at-spi-bus-launcher on the session's bus): the AT-SPI tree
# read through libatspi, as Orca reads it, with the bus's flags set as Orca sets them. No speech:
# what a reader would hear is what the tree holds.
#
#   x11_screen_reader_test.sh PROGRAM DEMO_FORUM BASE_URL [CASE...]
#
# CASE is one of the names in the table at the end (all of them when none is given).
set -euo pipefail
export LC_ALL=C.UTF-8
here=$(dirname "$0")
launcher=/usr/libexec/at-spi-bus-launcher
# Debian's Python, which the bindings belong to, whatever python3 comes first on the path.
python=/usr/bin/python3
if [ ! -x "$launcher" ] || ! "$python" -c 'import gi; gi.require_version("Atspi", "2.0")' 2>/dev/null; then
    echo "skipped: the accessibility bus or libatspi's Python bindings are not installed" \
        "(scripts/setup.sh installs at-spi2-core, gir1.2-atspi-2.0 and python3-gi)"
    exit 77
fi
source "$here/x11_program.sh" screen-reader "$1" "$2" "$3" curl iconv -- "${@:4}"

# The desktop's accessibility bus, for every case: the launcher publishes it on the session bus
# and on the root window, as a desktop session's does; its socket in a runtime folder of its own.
mkdir -m 700 "$scratch/a11y-runtime"
spawn "$scratch/a11y-bus.log" env XDG_RUNTIME_DIR="$scratch/a11y-runtime" "$launcher" --launch-immediately
display_pids=("${case_pids[@]}")
bus_up() { xprop -root AT_SPI_BUS 2>/dev/null | grep -q 'unix:'; }
if ! wait_for 100 bus_up; then
    show_log "$scratch/a11y-bus.log"
    echo "FAIL: at-spi-bus-launcher did not publish the accessibility bus"
    exit 1
fi

tree() { "$python" -W ignore "$here/atspi_tree.py" "$@"; }
# Waits at most $1 seconds by the clock until the command after it succeeds: each reading of the
# tree takes a good part of a second on a busy machine.
within() {
    local end=$(($(date +%s) + $1))
    shift
    until "$@"; do
        [ "$(date +%s)" -lt "$end" ] || return 1
        sleep 0.2
    done
}
reader() { tree "--$1"; }

# The tree of the program, in $dir/tree; true when it holds a line that matches the pattern $1.
tree_has() {
    tree "$viewer_pid" >"$dir/tree" 2>"$dir/tree.err" || return 1
    grep -qE "$1" "$dir/tree"
}

# The thread whose request reached the forum last, in $thread; its heading and first paragraph
# as the forum serves them, in $heading and $paragraph.
last_thread() {
    thread=$(grep -oE 'thread-[0-9]+-1-1\.html' "$dir/forum.log" | tail -n 1 | grep -oE '[0-9]+' | head -n 1)
    [ -n "$thread" ]
}
read_thread_page() {
    local page
    page=$(curl -s --max-time 10 "${base_url}thread-$thread-1-1.html" | iconv -f GBK -t UTF-8)
    heading=$(sed -n 's:.*<h1>\(.*\)</h1>.*:\1:p' <<<"$page" | head -n 1)
    paragraph=$(sed -n 's:.*<p>\([^<]*\)</p>.*:\1:p' <<<"$page" | head -n 1)
    [ -n "$heading" ] && [ -n "$paragraph" ]
}
# A line of the tree: depth, role, name, text; a pattern for the role and the name.
row() { printf '^[0-9]+\t%s\t%s' "$1" "$2"; }

# What a reader finds of the thread on screen: its heading, its text, its links by their text,
# the buttons by their names.
check_thread_read() {
    local what=$1
    read_thread_page || { fail "$case_name: the forum did not serve thread $thread"; return 1; }
    in_tree() { tree_has "$(row heading "$heading")"; }
    if ! within 30 in_tree; then
        fail "$case_name: $what: the heading \"$heading\" of thread $thread is not in the tree"
        sed 's/^/    /' "$dir/tree" | head -n 40
        return 1
    fi
    grep -qF "$paragraph" "$dir/tree" ||
        fail "$case_name: $what: the thread's text \"${paragraph:0:20}…\" is not in the tree"
    grep -qE "$(row link '‹ 上一主题')" "$dir/tree" ||
        fail "$case_name: $what: the link \"‹ 上一主题\" is not in the tree by its text"
    grep -qE "$(row 'document web' '.+')" "$dir/tree" ||
        fail "$case_name: $what: the document has no name"
    local button
    for button in 上一页 下一页 最新贴 跳转 建议; do
        grep -qE "$(row 'push button' "$button")" "$dir/tree" ||
            fail "$case_name: $what: the button $button is not in the tree"
    done
    echo "  $what: thread $thread read: \"$heading\", $(grep -cE "$(row link '')" "$dir/tree") links"
}

# The reader runs before the program: the thread is read; after 上一页 and 下一页 (their keys), a
# link followed and a jump, the thread that each opens.
case_reader_first() {
    reader enable
    start_case || return 0
    wait_for 300 last_thread || { fail "$case_name: no thread was asked of the forum"; end_case; return 0; }
    check_thread_read "at start" || { end_case; return 0; }
    local first=$thread
    activate "$win"
    xdotool key --clearmodifiers alt+Prior
    thread=$((first - 1))
    check_thread_read "after 上一页" || { end_case; return 0; }
    activate "$win"
    xdotool key --clearmodifiers alt+Next
    thread=$first
    check_thread_read "after 下一页" || { end_case; return 0; }

    # A link followed as a reader does: the focus put on it through the tree, then Enter.
    tree --focus "$viewer_pid" link '‹ 上一主题' || fail "$case_name: the link \"‹ 上一主题\" takes no focus"
    link_focused() { focused && [ "$focus" = $'link\t‹ 上一主题' ]; }
    within 15 link_focused || fail "$case_name: the focus is on \"$focus\", not the link ‹ 上一主题"
    xdotool key --clearmodifiers Return
    thread=$((first - 1))
    check_thread_read "after the link ‹ 上一主题" || { end_case; return 0; }

    # 跳转 by its key: the box's field is named by the box's question; the typed number is read.
    activate "$win"
    xdotool key --clearmodifiers ctrl+l
    field_named() { tree_has "$(row text '请输入：')"; }
    within 30 field_named || { fail "$case_name: the jump box's field is not named 请输入："; end_case; return 0; }
    thread=$((first - 5))
    local box
    box=$(window_titled '请输入：')
    [ -z "$box" ] || activate "$box"
    xdotool type --delay 50 "$thread"
    xdotool key --clearmodifiers Return
    check_thread_read "after 跳转 to $thread" || true
    end_case
}

# Nobody reads when the program starts: the engine keeps its tree off; the reader starts
# afterwards, and the thread on screen is read.
case_reader_later() {
    reader disable
    start_case || return 0
    wait_for 300 last_thread || { fail "$case_name: no thread was asked of the forum"; end_case; return 0; }
    read_thread_page || { fail "$case_name: the forum did not serve thread $thread"; end_case; return 0; }
    # The window's own controls are there at once; the page's heading would follow its load.
    buttons_there() { tree_has "$(row 'push button' 下一页)"; }
    within 30 buttons_there || { fail "$case_name: the buttons are not in the tree"; end_case; return 0; }
    # Readers announce the program by the application's name, not by its ASCII window class.
    grep -qE "^0"$'\t'"application"$'\t'"翎澜浏览器"$'\t' "$dir/tree" ||
        fail "$case_name: the application is not named 翎澜浏览器: $(head -n 1 "$dir/tree")"
    # Nothing tells from outside that the engine has drawn the page without a tree: it is
    # watched for 3 s after the forum served it.
    heading_shown() { tree_has "$(row heading "$heading")"; }
    if within 3 heading_shown; then
        fail "$case_name: the engine built the page's tree with no reader"
    else
        echo "  no reader: buttons in the tree, no page content ($(wc -l <"$dir/tree") objects)"
    fi
    reader enable
    check_thread_read "reader started later" || true
    end_case
}

# The object with the focus, as "role<TAB>name", in $focus.
focused() {
    tree "$viewer_pid" >"$dir/tree" 2>"$dir/tree.err" || return 1
    focus=$(grep -E $'\tfocused$' "$dir/tree" | tail -n 1 | cut -f2,3)
    [ -n "$focus" ]
}
# press KEY ROLE NAME: after KEY the focus is on the object of that role and name (patterns).
press() {
    local key=$1 role=$2 name=$3
    xdotool key --clearmodifiers "$key"
    focus_there() { focused && [[ "$focus" =~ ^($role)$'\t'($name)$ ]]; }
    within 15 focus_there || fail "$case_name: after $key the focus is on \"$focus\", not $role $name"
}

# The keyboard alone: each button says what it does; F6 puts the focus into the page; Tab past
# the page's last field reaches the buttons from top to bottom and then the page again, and
# Shift+Tab from the page's first link goes back to the last button.
case_keys() {
    reader enable
    start_case || return 0
    wait_for 300 last_thread || { fail "$case_name: no thread was asked of the forum"; end_case; return 0; }
    check_thread_read "at start" || { end_case; return 0; }
    local button description
    for button in 上一页:打开上一个帖子 下一页:打开下一个帖子 最新贴:打开最新发表的帖子列表 \
        跳转:输入帖子编号并打开 建议:发送意见和建议; do
        description=${button#*:}
        grep -qE "$(row 'push button' "${button%%:*}")"$'\t[^\t]*\t'"$description" "$dir/tree" ||
            fail "$case_name: the button ${button%%:*} does not say \"$description\""
    done
    activate "$win"
    press F6 'document web' '.+'
    # From the document itself Shift+Tab goes to the page's last control, the reply form's send
    # button.
    press shift+Tab 'push button' '发表回复'
    for button in 上一页 下一页 最新贴 跳转 建议; do
        press Tab 'push button' "$button"
    done
    press Tab 'link|document web' '.+'
    press shift+Tab 'push button' 建议
    press F6 'document web' '.+'
    echo "  keys: F6 into the page, Tab out of it through the five buttons and back, each described"
    end_case
}

# 建议's two boxes and the thanks that follows, in the order a reader meets them: each box's
# field named by its question, then the message's text before its button, which has the focus.
case_suggestion_boxes() {
    reader enable
    start_case || return 0
    activate "$win"
    xdotool key --clearmodifiers alt+shift+i
    local question
    for question in 请输入您要反馈的问题！ 请输入您的联系方式！; do
        field_named() { tree_has "$(row text "$question")"; }
        within 30 field_named || { fail "$case_name: no field named \"$question\""; end_case; return 0; }
        local box
        box=$(window_titled "$question")
        [ -z "$box" ] || activate "$box"
        xdotool type --delay 50 "abc"
        xdotool key --clearmodifiers Return
    done
    thanks_read() {
        tree_has "$(row label '反馈成功，谢谢您的反馈！')" &&
            grep -A20 -E "$(row label '反馈成功，谢谢您的反馈！')" "$dir/tree" | grep -qE "$(row 'push button' 'OK|确定')"
    }
    if within 60 thanks_read; then
        echo "  suggestion: both questions name their fields; the thanks is read before its button"
    else
        fail "$case_name: the thanks box is not read as its text, then its button"
        sed 's/^/    /' "$dir/tree" | tail -n 12
    fi
    local thanks
    thanks=$(window_titled '感谢您的支持~')
    if [ -n "$thanks" ]; then
        activate "$thanks"
        xdotool key --clearmodifiers Return
    fi
    end_case
}

cases=(reader_first reader_later keys suggestion_boxes)
run_program_cases screen-reader
