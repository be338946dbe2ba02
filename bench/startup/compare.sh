#!/usr/bin/env bash
# Start-up time and memory of the viewer beside headless Chromium, on the same loopback demo
# forum, the runs alternating.
#
#   bench/startup/compare.sh [build-dir] [runs]
#
# Times are from the launch to a request's arrival at the forum, which stamps each request as
# it arrives:
#   discovery   the viewer's request for the newest-threads list;
#   thread      the request for the newest thread's page. The viewer first downloads the list
#               and then opens the thread; Chromium is given the thread's address directly.
# The viewer's thread time is measured twice: with the list answered at once, and with the list
# held back LIST_DELAY_MS (400 by default), as a real forum's round trips and page generation
# would. Memory: the proportional set size (PSS) of the whole process tree, read 3 s after the
# thread request (list answered at once), while the thread shows. Needs Debian's chromium.
set -euo pipefail
cd "$(dirname "$0")/../.."

build=${1:-build/default}
runs=${2:-5}
delay=${LIST_DELAY_MS:-400}
thread_page=thread-987-1-1.html
list_page='forum.php?mod=guide'
. bench/startup/bench_lib.sh
demo_pid=
stop_forum() {
    if [ -n "$demo_pid" ]; then
        kill "$demo_pid" 2>/dev/null || true
        wait "$demo_pid" 2>/dev/null || true
    fi
    demo_pid=
}
cleanup() {
    stop_forum
    rm -rf "$scratch"
}
trap cleanup EXIT

# start_forum DELAY_MS: a fresh demo forum that answers the list DELAY_MS late.
start_forum() {
    stop_forum
    : > "$scratch/forum.log"
    "$demo" --base-url "$base" --list-delay-ms "$1" --log-times > "$scratch/forum.log" 2>&1 &
    demo_pid=$!
    for _ in $(seq 100); do grep -q listening "$scratch/forum.log" && return; sleep 0.05; done
    echo "the demo forum did not start at $base" >&2
    cat "$scratch/forum.log" >&2
    exit 1
}

pss_mib() {
    local total=0 kb
    for p in $(tree "$1"); do
        kb=$(awk '/^Pss:/ {print $2}' "/proc/$p/smaps_rollup" 2>/dev/null || echo 0)
        total=$(( total + ${kb:-0} ))
    done
    awk -v kb="$total" 'BEGIN {printf "%.1f", kb / 1024}'
}

# measure NAME MEMORY COMMAND...: prints "discovery_ms thread_ms pss_mib" for one run, "-" for
# what was not asked or not seen. MEMORY is 1 to read the memory 3 s after the thread request.
measure() {
    local name=$1 memory=$2; shift 2
    local home="$scratch/home-$name"
    rm -rf "$home"; mkdir -p "$home"
    local skip; skip=$(wc -l < "$scratch/forum.log")
    local t0; t0=$(now_ms)
    env HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_CACHE_HOME="$home/.cache" \
        XDG_DATA_HOME="$home/.local/share" "$@" > "$scratch/$name.out" 2>&1 &
    local pid=$!
    local t_thread=
    for _ in $(seq 3000); do
        t_thread=$(arrival "$skip" "$thread_page")
        [ -n "$t_thread" ] && break
        sleep 0.01
    done
    local mem=-
    if [ "$memory" = 1 ] && [ -n "$t_thread" ]; then
        sleep 3
        mem=$(pss_mib "$pid")
    fi
    kill -- "$pid" 2>/dev/null || true
    for p in $(tree "$pid"); do kill "$p" 2>/dev/null || true; done
    wait "$pid" 2>/dev/null || true
    [ -n "$t_thread" ] || { echo "$name: the thread was never requested" >&2; cat "$scratch/$name.out" >&2; exit 1; }
    local t_list discovery=-
    t_list=$(arrival "$skip" "$list_page")
    [ -z "$t_list" ] || discovery=$(( t_list - t0 ))
    echo "$discovery $(( t_thread - t0 )) $mem"
}

for i in $(seq "$runs"); do
    start_forum 0
    read -r d t m < <(measure viewer 1 "${viewer_cmd[@]}")
    add viewer.discovery "$d"; add viewer.thread "$t"; add viewer.mem "$m"
    read -r -a chrome < <(chromium_cmd "$scratch/chromium-profile-$i" "$base$thread_page")
    read -r _ t m < <(measure chromium 1 "${chrome[@]}")
    add chromium.thread "$t"; add chromium.mem "$m"
    start_forum "$delay"
    read -r d t _ < <(measure viewer-late 0 "${viewer_cmd[@]}")
    add late.discovery "$d"; add late.thread "$t"
done

med() { echo "${col[$1]:-}" | tr ' ' '\n' | median; }
runs_of() { echo "${col[$1]:-}"; }

printf '%-34s %10s %10s   %s\n' "median of $runs runs" viewer chromium "runs (viewer | chromium)"
printf '%-34s %10s %10s   %s\n' "start -> discovery request, ms" "$(med viewer.discovery)" - \
    "$(runs_of viewer.discovery)"
printf '%-34s %10s %10s   %s| %s\n' "start -> thread request, ms" "$(med viewer.thread)" \
    "$(med chromium.thread)" "$(runs_of viewer.thread)" "$(runs_of chromium.thread)"
printf '%-34s %10s %10s   %s\n' "  list ${delay} ms late: discovery, ms" "$(med late.discovery)" - \
    "$(runs_of late.discovery)"
printf '%-34s %10s %10s   %s\n' "  list ${delay} ms late: thread, ms" "$(med late.thread)" - \
    "$(runs_of late.thread)"
printf '%-34s %10s %10s   %s| %s\n' "PSS 3 s after the thread, MiB" "$(med viewer.mem)" \
    "$(med chromium.mem)" "$(runs_of viewer.mem)" "$(runs_of chromium.mem)"
awk -v vs="$(med viewer.thread)" -v cs="$(med chromium.thread)" -v vm="$(med viewer.mem)" \
    -v cm="$(med chromium.mem)" -v late="$(med late.thread)" -v delay="$delay" 'BEGIN {
        printf "viewer / chromium: start-up %.2fx, memory %.2fx\n", vs / cs, vm / cm
        printf "list %d ms late: thread at %d ms, bound %d + 0.5 x %d = %.0f ms, %d ms of the delay added (%.0f %%)\n",
            delay, late, delay, vs, delay + 0.5 * vs, late - vs, 100 * (late - vs) / delay
    }'
