# Sourced by the start-up benchmarks, from the source tree's top, after `build` and `runs` are
# set: the programs of the build, the forum it was built for ($base), a scratch folder, and the
# clock and process helpers that both benchmarks read their figures with.

viewer=$build/src/app/thread-viewer
demo=$build/tools/demo-forum/demo-forum
for f in "$viewer" "$demo"; do
    [ -x "$f" ] || { echo "missing $f: build the default preset first" >&2; exit 1; }
done
command -v chromium >/dev/null || { echo "needs chromium (apt-get install chromium)" >&2; exit 1; }
# The forum the viewer was built for; it must be one this script can serve.
base=$(sed -n 's/^FORUM_BASE_URL:[A-Z]*=//p' "$build/CMakeCache.txt")
case "$base" in
http://127.0.0.1:*/) ;;
*) echo "the viewer is built for $base; the benchmark needs http://127.0.0.1:PORT/" >&2; exit 1 ;;
esac

scratch=$(mktemp -d)
# The viewer without a display, the engine's sandbox off as for root.
viewer_cmd=(env QT_QPA_PLATFORM=offscreen QTWEBENGINE_DISABLE_SANDBOX=1 "$viewer")
# Headless Chromium on a profile of its own, given ADDRESS.
chromium_cmd() {
    echo chromium --headless --no-sandbox --disable-gpu --disable-quic --no-first-run \
        --disable-background-networking --disable-component-update --disable-sync \
        "--user-data-dir=$1" "$2"
}

now_ms() { echo $(($(date +%s%N) / 1000000)); }

# The pids of a process and all its descendants.
tree() {
    local pids=$1 frontier=$1 next
    while [ -n "$frontier" ]; do
        next=$(for p in $frontier; do pgrep -P "$p" || true; done)
        pids="$pids $next"
        frontier=$next
    done
    echo $pids
}

# The arrival time (ms since the epoch) of the first request for TARGET after line SKIP of the
# forum's log, or nothing.
arrival() {
    awk -v skip="$1" -v target="/$2" \
        'NR > skip && $2 == "GET" && index($3, target) == 1 {print $1; exit}' "$scratch/forum.log"
}

# The median of the numbers on standard input, one a line; "-" and empty lines do not count.
median() {
    grep -v '^-\?$' | sort -n |
        awk '{a[NR]=$1} END {if (NR == 0) print "-"; else print (NR%2) ? a[(NR+1)/2] : (a[NR/2]+a[NR/2+1])/2}'
}

declare -A col
add() { col[$1]+="$2 "; }
