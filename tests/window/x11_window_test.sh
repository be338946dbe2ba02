#!/usr/bin/env bash
# The window on a real X server. For each case: Xvfb on a free display number, a window manager,
# and the real program against the demo forum on the port that the build names. The outer window
# (the client's absolute geometry from xwininfo plus the _NET_FRAME_EXTENTS that the window manager
# publishes) is measured from the X server's side: as it first appears, the corrections in its
# first two seconds, after a resize request, after maximise and restore, after a theme change.
#
#   x11_window_test.sh PROGRAM DEMO_FORUM BASE_URL [CASE...]
#
# CASE is one of the names in the table at the end (all of them when none is given).
set -euo pipefail

. "$(dirname "$0")/window_test_lib.sh" "$1" "$2" "$3" \
    Xvfb dbus-daemon openbox icewm xdotool wmctrl xwininfo xprop xrdb -- "${@:4}"

# The class that task bars group the program's windows by and match to its menu entry.
entry_class=$(sed -n 's/^StartupWMClass=//p' "$(dirname "$0")/../../data/org.example.ThreadViewer.desktop")

is_at() { near "$(outer)" "$1" "$2"; }
# Stays at the place for 300 ms: a snap-back has settled.
settled_at() { is_at "$1" "$2" && sleep 0.3 && is_at "$1" "$2"; }
# Maximised: the state is set and the outer window covers the work area (some window managers
# push the borders of a maximised window off the screen).
maximised() {
    local g
    local state
    state=$(xprop -id "$win" _NET_WM_STATE 2>/dev/null || true)
    grep -q '_NET_WM_STATE_MAXIMIZED_VERT' <<<"$state" || return 1
    read -r -a g <<<"$(outer | tr ',x' '  ')"
    [ ${#g[@]} -eq 4 ] && [ "${g[0]}" -le "$area_x" ] && [ "${g[1]}" -le "$area_y" ] &&
        [ $((g[0] + g[2])) -ge $((area_x + area_w)) ] && [ $((g[1] + g[3])) -ge $((area_y + area_h)) ]
}

# The first work area on the root window as "X Y W H", the whole screen when there is none.
workarea() {
    local area
    area=$(xprop -root _NET_WORKAREA 2>/dev/null | sed -n 's/.*= *//p' | tr -d ',' |
        awk '{print $1, $2, $3, $4}')
    echo "${area:-0 0 $screen_w $screen_h}"
}

# The normal outer rectangle the program should take, in device pixels: 948 x 430 logical pixels
# centred on the screen by integer division, kept inside the work area and no larger than it.
expected_outer() {
    local scale=$1 sw sh ax ay aw ah ow oh left top
    sw=$((screen_w / scale)) sh=$((screen_h / scale))
    ax=$((area_x / scale)) ay=$((area_y / scale)) aw=$((area_w / scale)) ah=$((area_h / scale))
    ow=$((aw < 948 ? aw : 948)) oh=$((ah < 430 ? ah : 430))
    left=$(((sw - 948) / 2)) top=$(((sh - 430) / 2))
    left=$((left < ax ? ax : left)) top=$((top < ay ? ay : top))
    left=$((left > ax + aw - ow ? ax + aw - ow : left))
    top=$((top > ay + ah - oh ? ay + ah - oh : top))
    echo "$((left * scale)),$((top * scale)) $((ow * scale))x$((oh * scale))"
}

# check_class WINDOW WHAT: the window's WM_CLASS is the program's name twice, in ASCII, as the
# menu entry's StartupWMClass says.
check_class() {
    local class want="\"thread-viewer\", \"$entry_class\""
    class=$(xprop -id "$1" WM_CLASS 2>/dev/null | sed -n 's/^WM_CLASS(STRING) = //p')
    [ "$class" = "$want" ] || fail "$name: $2 has the class ${class:-none}, want $want"
}

# Whether the MWM function FLAG is allowed by the Motif hints "FLAGS, FUNCTIONS, ..." in $1
# (no function hint allows all; MWM_FUNC_ALL turns the other bits into those taken away).
motif_allows() {
    local flags functions
    IFS=', ' read -r flags functions _ <<<"$1"
    [ -n "$flags" ] && (( flags & 1 )) || return 0
    if (( functions & 1 )); then (( !(functions & $2) )); else (( functions & $2 )); fi
}

# check_box KEY TITLE: KEY on the main window opens the box TITLE, which every window manager
# should take for a dialog of the main window: transient for it, of the dialog type, with hints
# that ask for neither minimise nor maximise and a fixed size. Esc then closes it.
check_box() {
    local key=$1 title=$2 box
    box_up() {
        box=$(search_windows --all --onlyvisible --pid "$viewer_pid" --name "^$title\$" | head -n 1)
        [ -n "$box" ]
    }
    xdotool windowactivate --sync "$win" 2>/dev/null || xdotool windowfocus --sync "$win"
    xdotool key --clearmodifiers "$key"
    if ! wait_for 100 box_up; then
        fail "$name: $key opened no box \"$title\""
        return
    fi
    # The window manager tells what it allows once it manages the box.
    allowed() { xprop -id "$box" _NET_WM_ALLOWED_ACTIONS 2>/dev/null | grep -q '= '; }
    wait_for 50 allowed || true
    local transient type actions motif
    transient=$(xprop -id "$box" WM_TRANSIENT_FOR 2>/dev/null | sed -n 's/.*window id # //p')
    type=$(xprop -id "$box" _NET_WM_WINDOW_TYPE 2>/dev/null | sed -n 's/.*= //p')
    actions=$(xprop -id "$box" _NET_WM_ALLOWED_ACTIONS 2>/dev/null | sed -n 's/.*= //p')
    motif=$(xprop -id "$box" _MOTIF_WM_HINTS 2>/dev/null | sed -n 's/.*= //p')
    echo "  $title: transient for ${transient:-nothing}, type ${type:-none}, Motif hints ${motif:-none}"
    echo "    allowed: ${actions:-not told}"
    [ -n "$transient" ] && [ $((transient)) -eq "$win" ] ||
        fail "$name: the box \"$title\" is transient for ${transient:-nothing}, want the main window $(printf '0x%x' "$win")"
    [ "${type%%,*}" = _NET_WM_WINDOW_TYPE_DIALOG ] ||
        fail "$name: the box \"$title\" is of the type ${type:-none}, want _NET_WM_WINDOW_TYPE_DIALOG"
    local bit what
    for bit in 8:minimise 16:maximise; do
        what=${bit#*:}
        ! motif_allows "$motif" "${bit%%:*}" ||
            fail "$name: the box \"$title\" lets the window manager $what it (Motif hints ${motif:-none})"
    done
    # openbox lets every dialog be minimised (with its main window), whatever the hints say; a
    # box of fixed size it does not maximise.
    local -a denied=(MAXIMIZE_HORZ MAXIMIZE_VERT)
    [ "$wm" = openbox ] || denied+=(MINIMIZE)
    for what in "${denied[@]}"; do
        [[ " ${actions//,/ } " != *" _NET_WM_ACTION_$what "* ]] ||
            fail "$name: $wm allows _NET_WM_ACTION_$what on the box \"$title\""
    done
    check_class "$box" "the box \"$title\""
    xdotool windowactivate --sync "$box" 2>/dev/null || xdotool windowfocus --sync "$box"
    xdotool key --clearmodifiers Escape
    box_gone() { ! box_up; }
    wait_for 50 box_gone || fail "$name: Esc left the box \"$title\" open"
}

# run_case NAME WM SCREEN SCALE CHECKS [ENV...]
#   SCALE: the device pixel ratio that the case sets up (QT_SCALE_FACTOR or Xft.dpi in ENV).
#   CHECKS: "full" adds the resize request, maximise and restore, the icon and standard error.
run_case() {
    local name=$1 wm=$2 screen=$3 scale=$4 checks=$5
    shift 5
    local dir=$scratch/$name
    mkdir -p "$dir/home" "$dir/runtime"
    chmod 700 "$dir/runtime"
    echo "== $name: $wm, screen $screen, scale $scale"

    local -a xft=()
    for setting in "$@"; do
        [[ "$setting" == Xft.dpi:* ]] && xft+=("$setting")
    done
    if ! start_display "$dir" "$wm" "$screen" "${xft[@]}"; then
        fail "$name: the X server or $wm did not start"
        stop_case
        return
    fi

    screen_w=${screen%x*} screen_h=${screen#*x}
    # A task bar takes its strut a little after the window manager is up: wait until the work
    # area has held still for half a second.
    local area previous=none
    for _ in $(seq 1 20); do
        area=$(workarea)
        [ "$area" = "$previous" ] && break
        previous=$area
        sleep 0.5
    done
    read -r area_x area_y area_w area_h <<<"$area"
    local want
    want=$(expected_outer "$scale")
    # Logical pixels are whole numbers; a frame of odd device pixels leaves one device pixel over.
    local slack=$((scale - 1))

    local -a env_settings=()
    for setting in "$@"; do
        [[ "$setting" == Xft.dpi:* ]] || env_settings+=("$setting")
    done
    spawn "$dir/viewer.log" env -u QT_QPA_PLATFORM -u http_proxy -u all_proxy -u ALL_PROXY \
        HOME="$dir/home" XDG_CONFIG_HOME="$dir/home/.config" XDG_CACHE_HOME="$dir/home/.cache" \
        XDG_DATA_HOME="$dir/home/.local/share" XDG_RUNTIME_DIR="$dir/runtime" \
        QTWEBENGINE_DISABLE_SANDBOX=1 "${env_settings[@]}" "$program"
    local viewer_pid=${case_pids[-1]}

    win=
    if ! wait_for 600 find_x11_window; then
        show_log "$dir/viewer.log"
        fail "$name: the window did not appear within 60 s"
        stop_case
        return
    fi

    # The first two seconds after mapping, as a list of "+ms geometry" at each change.
    local start first last now geometry corrections=0 last_change=0 timeline=""
    start=$(now_ms)
    first=$(outer)
    last=$first
    timeline="+0 $first"
    while now=$(now_ms) && [ $((now - start)) -lt 2000 ]; do
        geometry=$(outer)
        if [ -n "$geometry" ] && [ "$geometry" != "$last" ]; then
            corrections=$((corrections + 1))
            last_change=$((now - start))
            timeline+="; +$last_change $geometry"
            last=$geometry
        fi
    done
    echo "  expected      $want (slack $slack)"
    echo "  first seen    $first"
    echo "  first 2 s     $timeline"
    echo "  corrections   $corrections, the last $last_change ms after mapping"
    echo "  2 s later     $(outer)"
    if ! near "$first" "$want" "$slack" && [ "$corrections" -ne 1 ]; then
        fail "$name: appeared at $first, then $corrections corrections (want $want at once or after one)"
        xprop -id "$win" WM_NORMAL_HINTS _NET_FRAME_EXTENTS | sed 's/^/    /'
        show_log "$dir/viewer.log"
    fi
    is_at "$want" "$slack" || fail "$name: at $(outer) 2 s after appearing, want $want"

    if [ "$checks" = full ]; then
        xdotool windowsize "$win" 700 300
        wait_for 50 settled_at "$want" "$slack" ||
            fail "$name: after a resize request to 700x300 at $(outer), want $want"
        echo "  after resize  $(outer)"

        wmctrl -i -r "$win" -b add,maximized_vert,maximized_horz
        wait_for 50 maximised ||
            fail "$name: maximised at $(outer), want it to cover the work area $area_x,$area_y ${area_w}x$area_h"
        echo "  maximised     $(outer)"
        wmctrl -i -r "$win" -b remove,maximized_vert,maximized_horz
        wait_for 50 settled_at "$want" "$slack" ||
            fail "$name: restored at $(outer), want $want"
        echo "  restored      $(outer)"

        if [ "$wm" = openbox ]; then
            # Another theme changes the frame while the window is up: it keeps its outer size
            # and its place.
            local before after
            before=$(xprop -id "$win" _NET_FRAME_EXTENTS)
            mkdir -p "$dir/home/.config/openbox"
            sed 's|<name>Clearlooks</name>|<name>Onyx</name>|' /etc/xdg/openbox/rc.xml \
                >"$dir/home/.config/openbox/rc.xml"
            HOME="$dir/home" openbox --reconfigure
            extents_changed() { [ "$(xprop -id "$win" _NET_FRAME_EXTENTS)" != "$before" ]; }
            if wait_for 50 extents_changed; then
                after=$(xprop -id "$win" _NET_FRAME_EXTENTS | sed 's/.*= *//')
                wait_for 50 settled_at "$want" "$slack" ||
                    fail "$name: after a theme change (frame $after) at $(outer), want $want"
                echo "  new theme     $(outer), frame $after"
            else
                fail "$name: the theme change left the frame as it was"
            fi
        fi

        check_class "$win" "the main window"
        check_box ctrl+l '请输入：'
        check_box alt+shift+i '请输入您要反馈的问题！'

        # Held in a variable: grep -q stops reading early, and under pipefail that fails the pipe.
        local icon
        icon=$(xprop -id "$win" _NET_WM_ICON 2>/dev/null || true)
        { grep -q 'Icon (16 x 16)' <<<"$icon" && grep -q 'Icon (128 x 128)' <<<"$icon"; } ||
            fail "$name: the window does not carry the program's icon (16 x 16 to 128 x 128)"
        if grep -q 'qt\.webenginecontext' "$dir/viewer.log"; then
            fail "$name: the engine's start-up report reached standard error"
        fi
        echo "  standard error:"
        sed 's/^/    /' "$dir/viewer.log" | head -n 20
    fi
    stop_case
}

#     name                 window manager  screen     scale  checks  settings
cases=(
    "openbox             openbox         1280x1024  1      full"
    "icewm               icewm           1280x1024  1      full"
    "openbox_scale2      openbox         2560x1600  2      basic   QT_SCALE_FACTOR=2"
    "icewm_scale2        icewm           2560x1600  2      basic   QT_SCALE_FACTOR=2"
    "openbox_xft_dpi192  openbox         2560x1600  2      basic   Xft.dpi:192"
    "openbox_small       openbox         800x560    1      full"
    "icewm_small         icewm           800x560    1      basic"
)
run_cases window
