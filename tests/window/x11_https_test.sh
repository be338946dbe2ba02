#!/usr/bin/env bash
# The real program and an https forum, on a real X server (Xvfb and openbox of its own). The
# demo forum serves TLS, with a certificate of an authority made for this run, on the port that
# the build names. The program trusts that authority, and only it does: libcurl through a bundle
# bound over the system's in a mount namespace of the program's own (unshare -m), the web engine
# through the NSS database in the program's home. The forum logs " [tls]" after every request
# that came over TLS.
#
#   https_forum            the program built for the https forum: discovery, the newest thread,
#                          下一页 (clicked) and a suggestion (typed) all go over TLS
#   untrusted_certificate  the same forum with a certificate of another authority: nothing is
#                          answered, and the window still shows
#   redirected_to_https    the program built for the http forum, which sends every plain request
#                          to https: after a link followed with the keyboard, 下一页 steps from
#                          the thread on screen, whose address is https
#
#   x11_https_test.sh HTTP_PROGRAM HTTPS_PROGRAM DEMO_FORUM MAKE_TEST_CA HTTP_BASE_URL HTTPS_BASE_URL [CASE...]
set -euo pipefail
http_program=$1 https_program=$2 demo_forum=$3 make_test_ca=$4 http_base=$5 https_base=$6
shift 6
cases_wanted=("$@")
export LC_ALL=C.UTF-8

source "$(dirname "$0")/x11_session.sh"
require_demo_forum "$http_base"
[[ "$https_base" =~ ^https://127\.0\.0\.1:[0-9]+/$ ]] ||
    { echo "skipped: the https build is not for the demo forum"; exit 77; }
require_tools Xvfb dbus-daemon openbox xdotool xwininfo certutil openssl unshare
if [ "$(id -u)" -ne 0 ] || ! unshare -m true 2>/dev/null; then
    echo "skipped: binding a bundle over the system's needs root and mount namespaces"
    exit 77
fi

open_scratch x11-https

"$make_test_ca" "$scratch/ca" || { echo "FAIL: openssl could not make the test's authority"; exit 1; }

# start_forum BASE CERTIFICATE [OPTION...]: the demo forum on the build's port, its log in
# $forum_log.
start_forum() {
    local base=$1 certificate=$2
    shift 2
    forum_log=$scratch/forum-$((++forum_runs)).log
    "$demo_forum" --base-url "$base" --tls-cert "$scratch/ca/$certificate.pem" \
        --tls-key "$scratch/ca/$certificate.key" "$@" >"$forum_log" 2>&1 </dev/null &
    forum_pid=$!
    wait_for 100 grep -q listening "$forum_log" ||
        { show_log "$forum_log"; echo "FAIL: the demo forum did not start (port in use?)"; exit 1; }
}
forum_runs=0
stop_forum() {
    stop "$forum_pid"
    forum_pid=
}
# The request lines of the forum's log ("GET /path" or "GET /path [tls]").
requests() { grep -E '^(GET|POST|HEAD) ' "$forum_log" || true; }
logged() { grep -qxF -- "$1" "$forum_log"; }

# start_program DIR PROGRAM: the program with a home whose NSS database trusts the test's
# authority, in a mount namespace whose bundle file holds it too; its window id in $win.
start_program() {
    local dir=$1 program=$2
    mkdir -p "$dir/home/.pki/nssdb" "$dir/runtime"
    chmod 700 "$dir/runtime"
    certutil -N -d "sql:$dir/home/.pki/nssdb" --empty-password
    certutil -A -d "sql:$dir/home/.pki/nssdb" -n "thread-viewer test" -t C,, -i "$scratch/ca/ca.pem"
    spawn "$dir/viewer.log" unshare -m sh -c \
        'mount --bind "$0" /etc/ssl/certs/ca-certificates.crt && exec "$@"' "$scratch/ca/bundle.crt" \
        env -u QT_QPA_PLATFORM -u http_proxy -u https_proxy -u all_proxy -u ALL_PROXY \
        HOME="$dir/home" XDG_CONFIG_HOME="$dir/home/.config" XDG_CACHE_HOME="$dir/home/.cache" \
        XDG_DATA_HOME="$dir/home/.local/share" XDG_RUNTIME_DIR="$dir/runtime" LANG=C.UTF-8 \
        QTWEBENGINE_DISABLE_SANDBOX=1 "$program"
    win=
    if ! wait_for 600 find_window; then
        show_log "$dir/viewer.log"
        return 1
    fi
    client_w=$(xwininfo -id "$win" | awk '/^ *Width:/ {print $NF}')
}
find_window() {
    win=$(xdotool search --onlyvisible --classname '^thread-viewer$' 2>/dev/null | head -n 1)
    [ -n "$win" ]
}
window_count() { xdotool search --onlyvisible --classname '^thread-viewer$' 2>/dev/null | wc -l; }

# click_button INDEX: a real click on the middle of the button in the column on the right
# (上一页, 下一页, 最新贴, 跳转, 建议: 50 x 24 at the client's width - 55, 25 px apart).
click_button() {
    xdotool mousemove --window "$win" $((client_w - 30)) $((25 * $1 + 12)) click 1
}

case_https_forum() {
    local dir=$1
    start_forum "$https_base" server
    start_program "$dir" "$https_program" || { fail "https_forum: no window"; return; }
    wait_for 200 logged "GET /thread-987-1-1.html [tls]" ||
        fail "https_forum: the newest thread was not asked for over TLS"
    logged "GET /forum.php?mod=guide&view=new [tls]" ||
        fail "https_forum: discovery did not go over TLS"
    wait_for 200 logged "GET /frame-987.html [tls]" || fail "https_forum: thread 987 was not read to its end"
    click_button 1
    wait_for 200 logged "GET /thread-988-1-1.html [tls]" ||
        fail "https_forum: 下一页 did not ask for thread 988 over TLS"

    # The suggestion: two boxes answered by typing, then the POST, then the thanks box.
    click_button 4
    local box
    for box in "tls problem" "tls contact"; do
        if ! wait_for 100 test "$(window_count)" -ge 2; then
            fail "https_forum: the box for \"$box\" did not show"
            break
        fi
        sleep 0.5
        xdotool type --delay 30 "$box"
        xdotool key Return
        sleep 0.5
    done
    wait_for 200 logged "POST /qq.txt [tls]" || fail "https_forum: the suggestion did not go over TLS"
    grep -q '^  suggestion: .*tls%20problem\|^  suggestion: .*tls+problem\|^  suggestion: .*tls problem' \
        "$forum_log" || fail "https_forum: the suggestion did not carry the typed problem"
    if requests | grep -qv ' \[tls\]$'; then
        fail "https_forum: a request went out in plain text: $(requests | grep -v ' \[tls\]$' | head -n 1)"
    fi
}

case_untrusted_certificate() {
    local dir=$1
    start_forum "$https_base" untrusted
    start_program "$dir" "$https_program" || { fail "untrusted_certificate: no window"; return; }
    # The view's first load is refused as well; a moment for anything that would still come.
    sleep 3
    if [ -n "$(requests)" ]; then
        fail "untrusted_certificate: the forum answered: $(requests | head -n 1)"
    fi
}

case_redirected_to_https() {
    local dir=$1
    start_forum "$http_base" server --redirect-plain-to-https
    start_program "$dir" "$http_program" || { fail "redirected_to_https: no window"; return; }
    wait_for 200 logged "GET /thread-987-1-1.html [tls]" ||
        { fail "redirected_to_https: thread 987 was not shown over https"; return; }
    # The page has been read as far as its frame once the frame is asked for.
    wait_for 200 logged "GET /frame-987.html [tls]" ||
        { fail "redirected_to_https: thread 987's frame was not asked for over https"; return; }
    sleep 1
    # Follows the page's "上一主题" link (thread 986) with the keyboard: a click on the page's
    # header, then Tab through 最新发表, 热门, 精华, the search box's field and button, the
    # forum's name, 2 and 下一页 to it.
    xdotool mousemove --window "$win" 12 12 click 1
    sleep 0.3
    xdotool key --delay 80 Tab Tab Tab Tab Tab Tab Tab Tab Tab Return
    wait_for 200 logged "GET /thread-986-1-1.html [tls]" ||
        { fail "redirected_to_https: the link to thread 986 was not followed"; show_log "$forum_log"; return; }
    wait_for 200 logged "GET /frame-986.html [tls]" ||
        { fail "redirected_to_https: thread 986 was not read to its end"; return; }
    # The thread number follows the page once the page is ready, a moment after its frame is
    # asked for; nothing that reaches the forum tells when.
    sleep 1
    local before
    before=$(requests | wc -l)
    click_button 1
    wait_for 200 sh -c "tail -n +$((before + 1)) '$forum_log' | grep -q '^GET /thread-9'" ||
        { fail "redirected_to_https: 下一页 asked for nothing"; return; }
    local asked
    asked=$(requests | tail -n +$((before + 1)) | grep -m 1 '^GET /thread-9')
    # Plain and redirected, or at once over TLS: the engine may keep the permanent redirect.
    [ "${asked% \[tls\]}" = "GET /thread-987-1-1.html" ] ||
        fail "redirected_to_https: 下一页 from thread 986 asked for \"$asked\""
}

for name in https_forum untrusted_certificate redirected_to_https; do
    wanted "$name" || continue
    echo "== $name"
    dir=$scratch/$name
    if start_display "$dir" openbox 1280x1024; then
        "case_$name" "$dir"
    else
        fail "$name: the X server or openbox did not start"
    fi
    [ ${#failures[@]} -eq 0 ] || { show_log "$dir/viewer.log"; show_log "$forum_log"; }
    stop_case
    [ -z "$forum_pid" ] || stop_forum
done

verdict https
