#!/usr/bin/env bash
# The window in a Wayland session. For each case: a headless compositor on a socket of its own
# (GNOME's mutter with a virtual monitor, or weston's headless back end, each with Xwayland), the
# real program in the environment that such a session gives it, and the demo forum on the port
# that the build names.
#   xwayland: the session has an X display, so the program goes through Xwayland. Its outer window,
#     measured on that display (xwininfo plus the _NET_FRAME_EXTENTS that the compositor tells, if
#     any), is 948 x 430; under mutter it is centred, in mutter's frame with its title bar, whereas
#     weston places X11 windows where it likes.
#   native: no X display, or the user names Wayland. The compositor places the window; its window
#     geometry (set_window_geometry, from WAYLAND_DEBUG=client) is 948 x 430, with Qt's title bar.
# In every case the thread loads: the demo forum serves thread 987 to the view.
#
#   wayland_window_test.sh PROGRAM DEMO_FORUM BASE_URL [CASE...]
#
# CASE is one of the names in the table at the end (all of them when none is given).
set -euo pipefail

. "$(dirname "$0")/window_test_lib.sh" "$1" "$2" "$3" \
    mutter weston Xwayland dbus-run-session xdotool xwininfo xprop -- "${@:4}"

screen_w=1280
screen_h=1024

# The menu entry that a desktop matches the window to: by its file name on Wayland (the app_id),
# by its StartupWMClass on X11.
entry=$(dirname "$0")/../../data/org.example.ThreadViewer.desktop
entry_id=$(basename "$entry" .desktop)
entry_class=$(sed -n 's/^StartupWMClass=//p' "$entry")

# Xwayland's sockets go there. A booted system makes it (systemd-tmpfiles); a bare root may not,
# and mutter takes it only when anyone may write to it.
[ -d /tmp/.X11-unix ] || mkdir -m 1777 /tmp/.X11-unix

# Starts the compositor with Xwayland; leaves the X display in x_display and its key file, if
# any, in x_authority.
start_compositor() {
    local compositor=$1 socket=$2
    local -a session=(env -i PATH="$PATH" HOME="$dir/home" LANG=C.UTF-8
                      XDG_RUNTIME_DIR="$dir/runtime" XDG_CONFIG_HOME="$dir/home/.config")
    case $compositor in
    mutter)
        spawn "$dir/compositor.log" "${session[@]}" dbus-run-session -- \
            mutter --wayland --headless --virtual-monitor "${screen_w}x$screen_h" \
            --wayland-display "$socket"
        x_display_of() { sed -n 's/.*Using public X11 display \(:[0-9]*\).*/\1/p' "$dir/compositor.log"; }
        ;;
    weston)
        spawn "$dir/compositor.log" "${session[@]}" \
            weston --backend=headless-backend.so --use-pixman --width="$screen_w" \
            --height="$screen_h" --socket="$socket" --xwayland --idle-time=0
        x_display_of() { sed -n 's/.*xserver listening on display \(:[0-9]*\).*/\1/p' "$dir/compositor.log"; }
        ;;
    esac
    compositor_up() { [ -S "$dir/runtime/$socket" ] && [ -n "$(x_display_of)" ]; }
    wait_for 200 compositor_up || return 1
    x_display=$(x_display_of | head -n 1)
    x_authority=$(find "$dir/runtime" -maxdepth 1 -name '.mutter-Xwaylandauth.*' | head -n 1)
    # The first X client starts Xwayland where the compositor starts it on demand.
    x_wm_up() {
        DISPLAY=$x_display XAUTHORITY=$x_authority xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null |
            grep -q 'window id'
    }
    wait_for 200 x_wm_up
}

threads_served() { grep -c 'GET /thread-987-1-1.html' "$scratch/forum.log" || true; }

# The last window geometry that the program set, as "WxH" (libwayland writes xdg_surface@N, and
# xdg_surface#N from version 1.23 on).
wayland_geometry() {
    sed -n 's/.*xdg_surface[@#][0-9]*\.set_window_geometry(-\{0,1\}[0-9]*, -\{0,1\}[0-9]*, \([0-9]*\), \([0-9]*\)).*/\1x\2/p' \
        "$dir/viewer.log" | tail -n 1
}

# run_case NAME COMPOSITOR WAY PLACE [SETTING...]
#   WAY: xwayland or native, the way the program should take. PLACE: centred, or compositor where
#   the compositor chooses it. SETTING: more of the session's environment (DISPLAY=x gives the X
#   display; QT_QPA_PLATFORM=...).
run_case() {
    local name=$1 compositor=$2 way=$3 place=$4
    shift 4
    dir=$scratch/$name
    mkdir -p "$dir/home" "$dir/runtime"
    chmod 700 "$dir/runtime"
    echo "== $name: $compositor, the program $way, place: $place"
    local socket=viewer-$name-$$ start
    start=$(now_ms)
    if ! start_compositor "$compositor" "$socket"; then
        show_log "$dir/compositor.log"
        fail "$name: $compositor did not start with Xwayland"
        stop_case
        return
    fi
    echo "  $compositor up after $(($(now_ms) - start)) ms, Xwayland on $x_display"

    local -a settings=(WAYLAND_DISPLAY="$socket" XDG_SESSION_TYPE=wayland)
    local setting
    for setting in "$@"; do
        if [ "$setting" = DISPLAY=x ]; then
            settings+=(DISPLAY="$x_display")
            [ -z "$x_authority" ] || settings+=(XAUTHORITY="$x_authority")
        else
            settings+=("$setting")
        fi
    done
    local served_before
    served_before=$(threads_served)
    spawn "$dir/viewer.log" env -i PATH="$PATH" HOME="$dir/home" LANG=C.UTF-8 \
        XDG_RUNTIME_DIR="$dir/runtime" XDG_CONFIG_HOME="$dir/home/.config" \
        XDG_CACHE_HOME="$dir/home/.cache" XDG_DATA_HOME="$dir/home/.local/share" \
        QTWEBENGINE_DISABLE_SANDBOX=1 WAYLAND_DEBUG=client "${settings[@]}" "$program"
    local viewer_pid=${case_pids[-1]}
    start=$(now_ms)

    # The tools look at Xwayland's display in both ways: natively the window must not be there.
    export DISPLAY=$x_display
    if [ -n "$x_authority" ]; then export XAUTHORITY=$x_authority; else unset XAUTHORITY; fi
    win=
    if [ "$way" = xwayland ]; then
        if ! wait_for 600 find_x11_window; then
            show_log "$dir/viewer.log"
            fail "$name: the window did not appear on Xwayland's display within 60 s"
            stop_case
            return
        fi
        echo "  appeared after $(($(now_ms) - start)) ms"
        local want=948x430
        [ "$place" != centred ] || want="$(((screen_w - 948) / 2)),$(((screen_h - 430) / 2)) $want"
        # A compositor may tell its frame only after mapping; the program fits it then.
        outer_wanted() {
            local got
            got=$(outer)
            [ "$place" = centred ] || got=${got#* }
            [ "$got" = "$want" ]
        }
        settled() { outer_wanted && sleep 0.3 && outer_wanted; }
        wait_for 50 settled || fail "$name: the outer window is $(outer), want $want"
        local frame top
        frame=$(xprop -id "$win" _NET_FRAME_EXTENTS 2>/dev/null | sed -n 's/.*= *//p')
        top=$(cut -s -d, -f3 <<<"$frame" | tr -d ' ')
        if [ "$place" = centred ] && ! [ "${top:-0}" -gt 0 ]; then
            fail "$name: no title bar in the compositor's frame (_NET_FRAME_EXTENTS ${frame:-not told})"
        fi
        echo "  outer window  $(outer), frame ${frame:-not told}"
        local class
        class=$(xprop -id "$win" WM_CLASS 2>/dev/null | sed -n 's/^WM_CLASS(STRING) = //p')
        [ "$class" = "\"thread-viewer\", \"$entry_class\"" ] ||
            fail "$name: the window has the class ${class:-none}, want \"thread-viewer\", \"$entry_class\""
    else
        geometry_is() { [ "$(wayland_geometry)" = "$1" ]; }
        if ! wait_for 600 geometry_is 948x430; then
            show_log "$dir/viewer.log"
            fail "$name: window geometry $(wayland_geometry) within 60 s, want 948x430"
            stop_case
            return
        fi
        echo "  window geometry 948x430 after $(($(now_ms) - start)) ms"
        # Qt loads its decoration plugin for a window that it frames itself.
        grep -q 'wayland-decoration-client/lib[a-z]*\.so' "/proc/$viewer_pid/maps" ||
            fail "$name: Qt draws no title bar (no decoration plugin is loaded)"
        ! find_x11_window || fail "$name: the window went to Xwayland, want it native"
        local app_id
        app_id=$(sed -n 's/.*xdg_toplevel[@#][0-9]*\.set_app_id("\([^"]*\)").*/\1/p' "$dir/viewer.log" |
            tail -n 1)
        [ "$app_id" = "$entry_id" ] ||
            fail "$name: the window's app_id is ${app_id:-not set}, want $entry_id"
    fi

    loaded() { [ "$(threads_served)" -gt "$served_before" ]; }
    if wait_for 300 loaded; then
        echo "  thread 987 loaded after $(($(now_ms) - start)) ms"
    else
        fail "$name: the view did not load thread 987 within 30 s"
    fi
    stop_case
}

#     name                   compositor  way       place       settings
cases=(
    "mutter_xwayland         mutter      xwayland  centred     DISPLAY=x"
    "mutter_native           mutter      native    compositor"
    "weston_xwayland         weston      xwayland  compositor  DISPLAY=x"
    "weston_user_wayland     weston      native    compositor  DISPLAY=x  QT_QPA_PLATFORM=wayland"
)
run_cases window
