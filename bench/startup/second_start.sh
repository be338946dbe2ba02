#!/usr/bin/env bash
# The viewer's second start with its cache warm against one with its cache cold, beside
# Chromium's warm start on the same page, on one loopback demo forum, the runs alternating.
#
#   bench/startup/second_start.sh [build-dir] [runs]
#
# The demo forum's newest thread is 978, which loads the forum's script (which browsers may
# keep a day) and then reports, from a script after it, what it found in its local storage. That
# report is the mark: the thread's page has been read past its script, as a page is before it is
# first painted. The script's answer is held back STATIC_DELAY_MS (80 by default), as a real
# forum's round trip for each of its files would. Each run:
#   warm       the viewer started once on a new home (which fills the store), ended, and started
#              again: the script comes from the cache;
#   cold       the same, with the cache folder ($XDG_CACHE_HOME/thread-viewer) removed before the
#              second start, the cookies and the storage kept;
#   chromium   headless Chromium given the thread's address once on a new profile, and again:
#              its warm start.
# Times are from the launch to the mark's arrival at the forum. Needs Debian's chromium.
set -euo pipefail
cd "$(dirname "$0")/../.."

build=${1:-build/default}
runs=${2:-5}
static_delay=${STATIC_DELAY_MS:-80}
thread=978
thread_page=thread-$thread-1-1.html
mark='misc.php?mod=draft'
. bench/startup/bench_lib.sh
demo_pid=
cleanup() {
    [ -z "$demo_pid" ] || { kill "$demo_pid" 2>/dev/null || true; wait "$demo_pid" 2>/dev/null || true; }
    rm -rf "$scratch"
}
trap cleanup EXIT

"$demo" --base-url "$base" --newest "$thread" --static-delay-ms "$static_delay" --log-times \
    >"$scratch/forum.log" 2>&1 &
demo_pid=$!
for _ in $(seq 100); do grep -q listening "$scratch/forum.log" && break; sleep 0.05; done
grep -q listening "$scratch/forum.log" || { echo "the demo forum did not start at $base" >&2; exit 1; }

asked() {
    awk -v skip="$1" -v target="/$2" \
        'NR > skip && $2 == "GET" && index($3, target) == 1 {n++} END {print n + 0}' "$scratch/forum.log"
}

# launch HOME COMMAND...: ms from the launch to the mark, and how often the script was fetched,
# as "ms fetches"; the program is then ended, by SIGTERM as a session's end would.
launch() {
    local home=$1
    shift
    local skip t0 pid t_mark=
    skip=$(wc -l <"$scratch/forum.log")
    t0=$(now_ms)
    env HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_CACHE_HOME="$home/.cache" \
        XDG_DATA_HOME="$home/.local/share" "$@" >"$scratch/out" 2>&1 &
    pid=$!
    for _ in $(seq 3000); do
        t_mark=$(arrival "$skip" "$mark")
        [ -n "$t_mark" ] && break
        sleep 0.01
    done
    # The engine writes its cache entry once the page has loaded.
    sleep 1
    kill -TERM "$pid" 2>/dev/null || true
    for _ in $(seq 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.05; done
    for p in $(tree "$pid"); do kill -KILL "$p" 2>/dev/null || true; done
    wait "$pid" 2>/dev/null || true
    [ -n "$t_mark" ] || { echo "the thread's page never ran its script" >&2; cat "$scratch/out" >&2; exit 1; }
    echo "$((t_mark - t0)) $(asked "$skip" static/js/common.js)"
}

for i in $(seq "$runs"); do
    home=$scratch/warm-$i
    launch "$home" "${viewer_cmd[@]}" >/dev/null
    read -r t n < <(launch "$home" "${viewer_cmd[@]}")
    add warm "$t"; add warm.fetches "$n"

    home=$scratch/cold-$i
    launch "$home" "${viewer_cmd[@]}" >/dev/null
    rm -rf "$home/.cache/thread-viewer"
    read -r t n < <(launch "$home" "${viewer_cmd[@]}")
    add cold "$t"; add cold.fetches "$n"

    read -r -a chrome < <(chromium_cmd "$scratch/chromium-$i" "$base$thread_page")
    launch "$scratch/chromium-home-$i" "${chrome[@]}" >/dev/null
    read -r t n < <(launch "$scratch/chromium-home-$i" "${chrome[@]}")
    add chromium "$t"; add chromium.fetches "$n"
done

printf '%-44s %8s   %s\n' "second start to the thread read, median of $runs" ms "runs; script fetched"
for name in warm cold chromium; do
    printf '%-44s %8s   %s; %s\n' "  $name" "$(echo "${col[$name]}" | tr ' ' '\n' | median)" "${col[$name]}" \
        "${col[$name.fetches]}"
done
echo "the forum's script held back ${static_delay} ms; viewer built for $base"
