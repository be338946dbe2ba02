#!/usr/bin/env bash
# Checks scripts/run.sh as a new user meets it, on a fresh minimal Debian that has none of the
# packages of either set yet; run it there as root, from the source tree:
#
#   scripts/in-fresh-root.sh [bookworm|trixie] bash scripts/run-check.sh [-DNAME=VALUE...]
#
# 1. An ordinary user without sudo, in a checkout of its own: run.sh stops before building, with
#    one line that names the command to run as root.
# 2. With sudo installed, the same user, outside the sudo group: the same one line, and nothing of
#    sudo's (no prompt, no refusal). A user of the sudo group who has to type a password gets to
#    sudo's password prompt instead, and no su -c line.
# 3. sudo scripts/run.sh by the user: stops before installing or building, with one line that says
#    to run it as oneself.
# 4. root: run.sh installs the run set and no package of the test set (one that a package of the
#    run set depends on may come along), builds, says once that the engine's sandbox is off, and the
#    viewer, offscreen, asks the demo forum for its newest thread. Once the viewer is stopped,
#    run.sh stops the demo forum and exits.
# 5. The same user, with nothing left to install: run.sh builds and starts the viewer, with the
#    engine's sandbox on, and no file of that user's tree belongs to anyone else.
# 6. The user again, with -D for a demo forum on another port, and then without any -D: each start
#    names its forum and feedback address, and the second builds for and starts the forum of
#    CMakeLists.txt's defaults again, not the other port kept in build/run's cache.
# It prints the packages and MiB that the run set-up added. The -D arguments go to run.sh's
# configure step (e.g. another port for the demo forum) in every run but the last, which is plain
# and so uses the default port. Every wait is bounded.
set -euo pipefail
cd "$(dirname "$0")/.."
src=$PWD

fail() {
    echo "run-check: $*" >&2
    exit 1
}
[ "$(id -u)" -eq 0 ] || fail "needs root, in a fresh minimal Debian (scripts/in-fresh-root.sh)"
mapfile -t run_set < <(bash scripts/setup.sh --list run)
mapfile -t test_set < <(bash scripts/setup.sh --list test)
installed() { dpkg-query -W -f='${db:Status-Abbrev} ${Package}\n' | awk '$1 == "ii" { print $2 }' | sort; }
already=$(installed | grep -Fxf <(printf '%s\n' "${run_set[@]}") || true)
[ -z "$already" ] ||
    fail "needs a fresh minimal Debian (scripts/in-fresh-root.sh); here are already: $(echo $already)"
# The packages of the test set in the minimal Debian itself, and those installed on request.
test_set_of() { grep -Fxf <(printf '%s\n' "${test_set[@]}") || true; }
base_test=$(installed | test_set_of)
base_manual=$(apt-mark showmanual | sort)

scratch=$(mktemp -d /tmp/run-check.XXXXXX)

# scripts/run.sh as WHO (root, $user, a user of its own checkout, or "sudo": $user through sudo)
# with the viewer offscreen, output to LOG, stopped after LIMIT seconds.
#   run_as WHO LOG LIMIT [RUN-ARG...]
run_as() {
    local who=$1 log=$2 limit=$3 sudo=()
    shift 3
    local env=(env -i PATH="$PATH" LANG=C.UTF-8 QT_QPA_PLATFORM=offscreen)
    if [ "$who" = root ]; then
        (cd "$src" && exec timeout "$limit" "${env[@]}" HOME=/root bash scripts/run.sh "$@") \
            >"$log" 2>&1 </dev/null
    else
        [ "$who" != sudo ] || { who=$user; sudo=(sudo -n); }
        (cd "/home/$who/thread-viewer" && exec timeout "$limit" setpriv --reuid="$who" --regid="$who" \
            --init-groups "${env[@]}" HOME="/home/$who" USER="$who" XDG_RUNTIME_DIR="/tmp/runtime-$who" \
            "${sudo[@]}" bash scripts/run.sh "$@") >"$log" 2>&1 </dev/null
    fi
}
# A user WHO with a checkout of its own, like $user's.
add_user() {
    local who=$1
    useradd --create-home --home-dir "/home/$who" --shell /bin/bash "$who"
    mkdir -p "/home/$who/thread-viewer"
    tar -C "$src" --exclude=./build --exclude=./.git -cf - . | tar -C "/home/$who/thread-viewer" -xf -
    chown -R "$who:" "/home/$who/thread-viewer"
    install -d -m 700 -o "$who" -g "$who" "/tmp/runtime-$who"
}
# Checks that run.sh as WHO stopped before building, with LOG its one line, naming TEXT.
#   stopped_with WHO LOG TEXT
stopped_with() {
    local who=$1 log=$2 text=$3 lines
    lines=$(wc -l <"$log")
    [ "$lines" -eq 1 ] || { show "$log"; fail "run.sh as $who printed $lines lines, not one"; }
    grep -qF -- "$text" "$log" || { show "$log"; fail "run.sh as $who did not say: $text"; }
    [ ! -e "/home/${who%% *}/thread-viewer/build" ] || fail "run.sh as $who began to build"
}

user=viewer
home=/home/$user
checkout=$home/thread-viewer
add_user "$user"

# The processes below PID, children before grandchildren.
descendants_of() {
    local stat rest pid found=()
    for stat in /proc/[0-9]*/stat; do
        rest=$(cat "$stat" 2>/dev/null) || continue
        rest=${rest##*) }
        rest=${rest#* }
        [ "${rest%% *}" = "$1" ] || continue
        pid=${stat#/proc/}
        found+=("${pid%/stat}")
    done
    for pid in "${found[@]}"; do
        echo "$pid"
    done
    for pid in "${found[@]}"; do
        descendants_of "$pid"
    done
}
# The command line of process PID, its words separated by spaces.
command_of() { tr '\0' ' ' <"/proc/$1/cmdline" 2>/dev/null || true; }
show() {
    echo "--- ${1##*/} (last 40 lines)" >&2
    tail -n 40 "$1" >&2
}
packages() { dpkg-query -W -f='${db:Status-Abbrev} ${Installed-Size}\n' | awk '$1 == "ii" { n++; s += $2 } END { print n, s }'; }

# Starts run.sh as WHO, waits (at most LIMIT seconds) until the viewer asks for the newest thread,
# checks the engine's sandbox (off as root, on otherwise), stops the viewer and waits (at most 30
# seconds) for run.sh to stop the demo forum and exit. With BASE and FEEDBACK, checks that run.sh
# named them, once, as the demo forum and the feedback address of the build.
#   check_run WHO LOG LIMIT [BASE FEEDBACK] -- [RUN-ARG...]
check_run() {
    local who=$1 log=$2 limit=$3 run_pid viewer_pid= pid helpers deadline named=
    shift 3
    [ "$1" = -- ] || { named="run: this build talks to the demo forum at $1 and sends suggestions to $2"; shift 2; }
    shift
    run_as "$who" "$log" $((limit + 60)) "$@" &
    run_pid=$!
    deadline=$((SECONDS + limit))
    until grep -qs '^GET /thread-987-1-1.html' "$log"; do
        kill -0 "$run_pid" 2>/dev/null || { show "$log"; fail "run.sh as $who ended before the viewer asked for the newest thread"; }
        [ "$SECONDS" -lt "$deadline" ] || { show "$log"; fail "the viewer run by run.sh as $who did not ask for the newest thread within $limit s"; }
        sleep 1
    done
    echo "run-check: as $who, the viewer asked for the newest thread after $((SECONDS + limit - deadline)) s (set-up and build included)"
    for pid in $(descendants_of "$run_pid"); do
        case "$(command_of "$pid")" in
            */thread-viewer\ * | */thread-viewer) viewer_pid=$pid; break ;;
        esac
    done
    [ -n "$viewer_pid" ] || { kill "$run_pid"; fail "found no viewer process of run.sh as $who"; }
    helpers=
    for pid in $(descendants_of "$viewer_pid"); do
        case "$(command_of "$pid")" in
            *QtWebEngineProcess*) helpers+="$(command_of "$pid")"$'\n' ;;
        esac
    done
    [ -n "$helpers" ] || { kill "$viewer_pid"; fail "the viewer run as $who has no engine helper process"; }
    if [ "$who" = root ]; then
        grep -q -- '--no-sandbox' <<<"$helpers" || { kill "$viewer_pid"; fail "the engine's sandbox is on as root"; }
    else
        ! grep -q -- '--no-sandbox' <<<"$helpers" || { kill "$viewer_pid"; fail "the engine's sandbox is off as $who"; }
    fi
    kill "$viewer_pid"
    deadline=$((SECONDS + 30))
    while kill -0 "$run_pid" 2>/dev/null; do
        [ "$SECONDS" -lt "$deadline" ] || { kill "$run_pid"; fail "run.sh as $who did not exit within 30 s of the viewer's end"; }
        sleep 0.2
    done
    wait "$run_pid" || true
    grep -q '^demo-forum: stopped' "$log" || { show "$log"; fail "run.sh as $who did not stop the demo forum"; }
    [ "$(grep -c '^run: this build talks to ' "$log")" -eq 1 ] ||
        { show "$log"; fail "run.sh as $who did not name its forum in one line"; }
    [ -z "$named" ] || grep -qxF "$named" "$log" || { show "$log"; fail "run.sh as $who did not say: $named"; }
}

echo "run-check: 1. run.sh as $user, without sudo, before any package is installed"
rc=0
run_as "$user" "$scratch/user-first.log" 120 "$@" || rc=$?
cat "$scratch/user-first.log"
[ "$rc" -ne 0 ] || fail "run.sh as $user without sudo exited 0 with the packages missing"
lines=$(grep -c 'su -c' "$scratch/user-first.log" || true)
[ "$lines" -eq 1 ] || fail "run.sh as $user printed $lines lines naming su -c, not one"
stopped_with "$user" "$scratch/user-first.log" "su -c '$checkout/scripts/setup.sh run'"

echo "run-check: 2. run.sh with sudo installed, as $user outside the sudo group and as a user of it"
DEBIAN_FRONTEND=noninteractive apt-get update -q >"$scratch/sudo.log" 2>&1 &&
    DEBIAN_FRONTEND=noninteractive apt-get install -y -q sudo >>"$scratch/sudo.log" 2>&1 </dev/null ||
    { show "$scratch/sudo.log"; fail "could not install sudo"; }
# Without package lists again, as the fresh root was: the set-up must still fetch them itself.
rm -f /var/lib/apt/lists/*_*
# As an installed Debian has it: sudo looks its host up.
grep -qsw "$(hostname)" /etc/hosts || echo "127.0.1.1 $(hostname)" >>/etc/hosts
rc=0
run_as "$user" "$scratch/user-sudo.log" 120 "$@" || rc=$?
cat "$scratch/user-sudo.log"
[ "$rc" -ne 0 ] || fail "run.sh as $user outside the sudo group exited 0 with the packages missing"
! grep -q '^sudo:\|\[sudo\]' "$scratch/user-sudo.log" ||
    { show "$scratch/user-sudo.log"; fail "run.sh as $user outside the sudo group let sudo prompt or refuse"; }
stopped_with "$user" "$scratch/user-sudo.log" "su -c '$checkout/scripts/setup.sh run'"
# A user that sudo lets in with a password reaches sudo's prompt, here without a terminal to read it.
admin='admin'
add_user "$admin"
usermod -aG sudo "$admin"
echo "$admin:run-check" | chpasswd
rc=0
run_as "$admin" "$scratch/admin.log" 120 "$@" || rc=$?
[ "$rc" -ne 0 ] || fail "run.sh as $admin exited 0 without the password"
! grep -q 'su -c' "$scratch/admin.log" || { show "$scratch/admin.log"; fail "run.sh as $admin, of the sudo group, named su -c"; }
grep -q '^sudo: .*password' "$scratch/admin.log" ||
    { show "$scratch/admin.log"; fail "run.sh as $admin, of the sudo group, did not reach sudo's password prompt"; }
echo "run-check: as $admin, of the sudo group: $(grep -m 1 '^sudo: .*password' "$scratch/admin.log")"
[ ! -e "/home/$admin/thread-viewer/build" ] || fail "run.sh as $admin began to build without the packages"

echo "run-check: 3. sudo scripts/run.sh by $user"
echo "$user ALL=(ALL) NOPASSWD: ALL" >/etc/sudoers.d/run-check
chmod 440 /etc/sudoers.d/run-check
rc=0
run_as sudo "$scratch/sudo-run.log" 120 "$@" || rc=$?
rm -f /etc/sudoers.d/run-check
cat "$scratch/sudo-run.log"
[ "$rc" -ne 0 ] || fail "sudo scripts/run.sh by $user exited 0"
stopped_with "$user through sudo" "$scratch/sudo-run.log" "run scripts/run.sh as yourself ($user), without sudo"
already=$(installed | grep -Fxf <(printf '%s\n' "${run_set[@]}") || true)
[ -z "$already" ] || fail "sudo scripts/run.sh by $user installed: $(echo $already)"

echo "run-check: 4. run.sh as root, in a fresh root"
read -r count_before kib_before < <(packages)
check_run root "$scratch/root.log" 3600 -- "$@"
read -r count_after kib_after < <(packages)
echo "run-check: the run set-up added $((count_after - count_before)) packages, $(((kib_after - kib_before) / 1024)) MiB (to $count_before, $((kib_before / 1024)) MiB)"
requested=$(comm -13 <(echo "$base_manual") <(apt-mark showmanual | sort) | test_set_of)
[ -z "$requested" ] || fail "the run set-up installed packages of the test set: $(echo $requested)"
pulled=$(comm -13 <(echo "$base_test") <(installed | test_set_of))
[ -z "$pulled" ] || echo "run-check: of the test set, came along as what the run set needs: $(echo $pulled)"
missing=$(comm -23 <(printf '%s\n' "${run_set[@]}" | sort) <(installed))
[ -z "$missing" ] || fail "the run set-up left packages of the run set out: $(echo $missing)"
notes=$(grep -c "the web engine's sandbox is off" "$scratch/root.log" || true)
[ "$notes" -eq 1 ] || { show "$scratch/root.log"; fail "run.sh as root said $notes times that the sandbox is off, not once"; }

echo "run-check: 5. run.sh as $user, with nothing left to install"
setpriv --reuid="$user" --regid="$user" --init-groups unshare --user true ||
    fail "no user namespaces for an ordinary user here: the engine's sandbox cannot start (a chroot?)"
check_run "$user" "$scratch/user.log" 1800 -- "$@"
! grep -q "sandbox is off" "$scratch/user.log" || fail "run.sh as $user said that the sandbox is off"
foreign=$(find "$home" ! -user "$user" | head -n 20)
[ -z "$foreign" ] || fail "files in $home that are not $user's: $foreign"
[ -x "$checkout/build/run/tools/demo-forum/demo-forum" ] || fail "run.sh as $user built in no build/run"

# A plain run builds for CMakeLists.txt's forum and feedback address, whatever this check's -D
# arguments or an earlier run gave.
base=$(sed -n 's/^set(FORUM_BASE_URL "\([^"]*\)".*/\1/p' CMakeLists.txt)
feedback=$(sed -n 's/^set(FEEDBACK_URL "\([^"]*\)".*/\1/p' CMakeLists.txt)
port=${base#http://*:}
port=${port%%/*}
[[ "$port" =~ ^[0-9]+$ ]] || fail "no port in the demo forum's address $base"
# Another port, where nothing listens yet.
other=
for candidate in $(seq $((port + 1)) $((port + 20))); do
    if ! (: <>"/dev/tcp/127.0.0.1/$candidate") 2>/dev/null; then
        other=$candidate
        break
    fi
done
[ -n "$other" ] || fail "no free port after $port for a second demo forum"
echo "run-check: 6. run.sh as $user with -D for port $other, then without any -D"
check_run "$user" "$scratch/user-other.log" 1800 "http://127.0.0.1:$other/" "http://localhost:$other/qq.txt" -- \
    "$@" "-DFORUM_BASE_URL=http://127.0.0.1:$other/" "-DFEEDBACK_URL=http://localhost:$other/qq.txt"
if ! (: <>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then
    check_run "$user" "$scratch/user-plain.log" 1800 "$base" "$feedback" --
    grep -h '^run: this build talks to ' "$scratch/user-other.log" "$scratch/user-plain.log"
else
    # The network is the machine's: where something else holds the default port, the plain run
    # gets as far as the demo forum's start, which must be at the default address.
    run_as "$user" "$scratch/user-plain.log" 1800 &
    run_pid=$!
    deadline=$((SECONDS + 1800))
    while kill -0 "$run_pid" 2>/dev/null && ! grep -qs '^run: this build talks to ' "$scratch/user-plain.log" &&
        [ "$SECONDS" -lt "$deadline" ]; do
        sleep 1
    done
    # A run that got further (a demo forum elsewhere, a viewer) is stopped through its timeout.
    for pid in $(descendants_of "$run_pid"); do
        case "$(command_of "$pid")" in
            timeout\ *) kill "$pid" 2>/dev/null || true ;;
        esac
    done
    wait "$run_pid" || true
    # (or, the port freed meanwhile, its demo forum there)
    grep -qxF -e "run: something already listens at $base; stop it first (a demo-forum left running?)" \
        -e "run: this build talks to the demo forum at $base and sends suggestions to $feedback" \
        "$scratch/user-plain.log" || { show "$scratch/user-plain.log"; fail "the plain run as $user did not build for $base"; }
    grep -qxF "FEEDBACK_URL:STRING=$feedback" "$checkout/build/run/CMakeCache.txt" ||
        fail "the plain run as $user did not build for the feedback address $feedback"
    grep -h '^run: this build talks to ' "$scratch/user-other.log"
    echo "run-check: port $port is in use here, so the plain run was checked up to the demo forum's start: built for $base and $feedback"
fi
echo "run-check: passed"
