#!/usr/bin/env bash
# Installs what building and running need and is missing (scripts/setup.sh run: the only step that
# needs root, through sudo), builds the viewer and the demo forum without the tests (preset run, in
# build/run), starts the demo forum and then the viewer against it, all as the user who runs it.
# The demo forum stops when the viewer exits, and the script exits with the viewer's status. A
# build configured for a real forum (-DFORUM_BASE_URL=...) runs the viewer alone.
#
#   scripts/run.sh [-DNAME=VALUE...] [VIEWER-ARG...]
#
# The leading -D arguments go to the configure step, the others to the viewer. Without them the
# build is for the demo forum again, whatever an earlier run gave.
set -euo pipefail
cd "$(dirname "$0")/.."

# Through sudo, root would build in the user's tree, and the user's next run would fail on root's
# files. Root on its own (a container, CI) has no other user to build as.
if [ "$(id -u)" -eq 0 ] && [ -n "${SUDO_USER:-}" ] && [ "$SUDO_USER" != root ]; then
    echo "run: run scripts/run.sh as yourself ($SUDO_USER), without sudo: it asks for sudo itself, only to install packages" >&2
    exit 1
fi

configure_args=()
while [ $# -gt 0 ] && [[ "$1" == -D* ]]; do
    configure_args+=("$1")
    shift
done

bash scripts/setup.sh run
# The forum and the feedback address come from this run's arguments or from CMakeLists.txt's
# defaults, never from build/run's cache of an earlier run.
cmake --preset run -UFORUM_BASE_URL -UFEEDBACK_URL "${configure_args[@]}"
cmake --build --preset run --target thread-viewer demo-forum

build=build/run
base_url=$(sed -n 's/^FORUM_BASE_URL:[A-Z]*=//p' "$build/CMakeCache.txt")
feedback_url=$(sed -n 's/^FEEDBACK_URL:[A-Z]*=//p' "$build/CMakeCache.txt")
viewer=$(find "$build" -path "$build/_CPack_Packages" -prune -o -type f -name thread-viewer -perm -u+x -print -quit)
demo_forum=$build/tools/demo-forum/demo-forum
if [ -z "$viewer" ]; then
    echo "run: the build made no thread-viewer executable" >&2
    exit 1
fi

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
    echo "run: there is no display (neither DISPLAY nor WAYLAND_DISPLAY is set)." >&2
    echo "run: start it inside a virtual X server:  xvfb-run -a scripts/run.sh" >&2
    echo "run: or without any window:               QT_QPA_PLATFORM=offscreen scripts/run.sh" >&2
    exit 1
fi

# The web engine's sandbox cannot run as root.
if [ "$(id -u)" -eq 0 ]; then
    [ -n "${QTWEBENGINE_DISABLE_SANDBOX:-}" ] || export QTWEBENGINE_DISABLE_SANDBOX=1
    echo "run: the viewer runs as root, so the web engine's sandbox is off; to keep it on, run scripts/run.sh as an ordinary user, in a checkout of that user (it asks for root only to install packages)" >&2
fi

# Only a build for a forum on this machine gets the demo forum; a real forum is left alone.
case "$base_url" in
http://127.0.0.1:*/* | http://localhost:*/* | http://127.0.0.1/* | http://localhost/*)
    start_demo=1 ;;
*)
    start_demo=0 ;;
esac
# The demo forum listens on 127.0.0.1, whatever the host name, at the address's port.
authority=${base_url#http://}
authority=${authority%%/*}
case "$authority" in
*:*) port=${authority##*:} ;;
*) port=80 ;;
esac
listening() { (: <>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; }

demo_pid=
viewer_pid=
stop_child() {
    local pid=$1
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
}
stop_all() {
    [ -z "$viewer_pid" ] || stop_child "$viewer_pid"
    [ -z "$demo_pid" ] || stop_child "$demo_pid"
    viewer_pid= demo_pid=
}
trap stop_all EXIT
trap 'stop_all; exit 130' INT
trap 'stop_all; exit 143' TERM

if [ "$start_demo" -eq 1 ]; then
    if listening; then
        echo "run: something already listens at $base_url; stop it first (a demo-forum left running?)" >&2
        exit 1
    fi
    "$demo_forum" --base-url "$base_url" </dev/null &
    demo_pid=$!
    # Wait, at most ten seconds, until the forum listens.
    started=0
    for _ in $(seq 1 100); do
        if ! kill -0 "$demo_pid" 2>/dev/null; then
            demo_pid=
            break
        fi
        if listening; then
            started=1
            break
        fi
        sleep 0.1
    done
    if [ "$started" -ne 1 ]; then
        echo "run: the demo forum did not start at $base_url" >&2
        exit 1
    fi
    forum="the demo forum at $base_url"
else
    forum="the forum at $base_url (no demo forum is started)"
fi
echo "run: this build talks to $forum and sends suggestions to $feedback_url"

# In the background, so that a signal to this script reaches the trap while the viewer runs.
"$viewer" "$@" &
viewer_pid=$!
status=0
wait "$viewer_pid" || status=$?
viewer_pid=
exit "$status"
