#!/usr/bin/env bash
# Tests on a real network share: Samba on this computer's loopback, opened through the FUSE SMB
# client smbnetfs by three "computers" (three mounts, each command run under a host name of its
# own), all started and stopped here. Writers on two computers at once must never report a test
# made or written over one that is missing or mixed; a kill at any step of a commit leaves a test
# the other computer reads whole. Exit 77 (skipped) where FUSE, root or the packages are missing.
# Usage: share-test.sh CDSTOOL SOURCE_DIR [ROUNDS]; from the environment SHARETOOL (a writer and a
# reader of one test, and where the file layer puts a path), OTSENKA and STUDENTDRIVER (the
# student program and the driver that sits its test): the cases needing one are skipped, said so,
# without it. smbd runs in a session of its own: on its way out it signals its whole process group.
set -uo pipefail
cdstool=$(realpath "$1")
source_dir=$(realpath "$2")
rounds=${3:-60}
sharetool=${SHARETOOL:-}
otsenka=${OTSENKA:-}
driver=${STUDENTDRIVER:-}
started=$(date +%s)

skip() { echo "SKIP: $*"; exit 77; }
[ "$(id -u)" = 0 ] || skip "needs root (Samba on port 445, FUSE mounts)"
[ -c /dev/fuse ] || skip "no /dev/fuse here"
for tool in smbd smbnetfs unshare; do
    command -v "$tool" >/dev/null || skip "$tool is missing (scripts/setup.sh --windows installs it)"
done
cc=$(command -v clang || command -v cc) || skip "no C compiler for the kill helper"
if ss -ltn 2>/dev/null | grep -q '127.0.0.1:445 \|\*:445 \|0.0.0.0:445 '; then
    skip "port 445 is taken by another SMB server"
fi

work=$(mktemp -d /tmp/otsenka-share.XXXXXX)
smbd_pid=
mounts=()
cleanup() {
    for m in "${mounts[@]}"; do umount "$m" 2>/dev/null || umount -l "$m" 2>/dev/null; done
    if [ -n "$smbd_pid" ]; then kill "$smbd_pid" 2>/dev/null; wait "$smbd_pid" 2>/dev/null; fi
    rm -rf "$work"
}
trap cleanup EXIT

mkdir -p "$work"/{share,priv,state,lock,cache,pid,log}
chmod 0777 "$work/share"
cat >"$work/smb.conf" <<EOF
[global]
  workgroup = WORKGROUP
  netbios name = SCHOOL
  interfaces = 127.0.0.1
  bind interfaces only = yes
  smb ports = 445
  disable netbios = yes
  server role = standalone server
  private dir = $work/priv
  state directory = $work/state
  lock directory = $work/lock
  cache directory = $work/cache
  pid directory = $work/pid
  ncalrpc dir = $work/lock/ncalrpc
  log file = $work/log/smbd.log
  passdb backend = tdbsam:$work/priv/passdb.tdb
  map to guest = Bad User
  guest account = nobody
  load printers = no
  printing = bsd
  printcap name = /dev/null
  disable spoolss = yes
[tests]
  path = $work/share
  read only = no
  guest ok = yes
  force user = root
  strict locking = yes
# The same folder as a student's account has it: read-only.
[tests-ro]
  path = $work/share
  read only = yes
  guest ok = yes
  force user = root
EOF
setsid smbd -F --no-process-group -s "$work/smb.conf" >"$work/log/smbd.out" 2>&1 &
smbd_pid=$!
for _ in $(seq 50); do ss -ltn | grep -q '127.0.0.1:445 ' && break; sleep 0.1; done
ss -ltn | grep -q '127.0.0.1:445 ' || skip "smbd did not start: $(tail -3 "$work/log/smbd.out")"

computers=(pc-a pc-b pc-c)
declare -A at
for pc in "${computers[@]}"; do
    home="$work/home-$pc"
    mkdir -p "$home/.smb" "$work/mnt-$pc"
    printf '[global]\n  client min protocol = SMB2\n' >"$home/.smb/smb.conf"
    printf 'smb_query_browsers "false"\nshow_hidden_hosts "true"\ninclude "smbnetfs.auth"\ninclude "smbnetfs.host"\n' >"$home/.smb/smbnetfs.conf"
    printf 'auth "guest" ""\n' >"$home/.smb/smbnetfs.auth"
    printf 'host 127.0.0.1 visible=true\n' >"$home/.smb/smbnetfs.host"
    chmod 600 "$home/.smb/"*
    HOME=$home smbnetfs "$work/mnt-$pc" -o "config=$home/.smb/smbnetfs.conf" \
        >"$work/log/smbnetfs-$pc.log" 2>&1 || skip "smbnetfs could not mount: $(tail -2 "$work/log/smbnetfs-$pc.log")"
    mounts+=("$work/mnt-$pc")
    at[$pc]="$work/mnt-$pc/127.0.0.1/tests"
done
for _ in $(seq 50); do ls "${at[pc-a]}" >/dev/null 2>&1 && break; sleep 0.1; done
ls "${at[pc-a]}" >/dev/null 2>&1 || skip "the share can't be opened through smbnetfs"

"$cc" -shared -fPIC -O1 -o "$work/killat.so" "$source_dir/tests/share/killat.c" -ldl \
    || skip "the kill helper does not build"
questions="$source_dir/sample/questions.txt"

# A command on one computer: its own host name, as the owner file names it; on_in also in a
# folder, run in the background only (it becomes the command: $! is its pid).
on() {
    local pc=$1
    shift
    unshare -u sh -c 'hostname "$0"; exec "$@"' "$pc" "$@"
}
on_in() {
    local pc=$1 dir=$2
    shift 2
    exec unshare -u sh -c 'hostname "$0"; cd "$1" && shift && exec "$@"' "$pc" "$dir" "$@"
}
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
ms() { date +%s%3N; }
# The test in a folder, read whole: its topic ("" when not a whole test).
topic_of() {
    local out
    "$cdstool" dump "$1/test_name.cds" 2>/dev/null \
        | python3 -c 'import json, sys; print(json.load(sys.stdin)["visible_rows"][0][0])' 2>/dev/null
}
whole() { on "$1" "$cdstool" check "$2" >/dev/null 2>&1; [ $? -ne 2 ]; }

# Two computers import into one new folder at once: whoever is told "made" must find its own
# test there, whole; the other is refused or finds the folder taken.
race_create() {
    local n=$1 dir=create-$1 a_rc b_rc topic t0 t1
    t0=$(ms)
    on pc-a "$cdstool" import text "$questions" "${at[pc-a]}/$dir" --topic "A $n" >/dev/null 2>"$work/a.err" &
    local a=$!
    on pc-b "$cdstool" import text "$questions" "${at[pc-b]}/$dir" --topic "B $n" >/dev/null 2>"$work/b.err" &
    local b=$!
    wait $a; a_rc=$?
    wait $b; b_rc=$?
    t1=$(ms)
    create_ms+=($((t1 - t0)))
    topic=$(topic_of "${at[pc-c]}/$dir")
    [ $a_rc -eq 0 ] && successes=$((successes + 1))
    [ $b_rc -eq 0 ] && successes=$((successes + 1))
    if [ $a_rc -eq 0 ] && [ "$topic" != "A $n" ]; then bad=$((bad + 1)); fail "round $n: A told made, folder holds '$topic'"; fi
    if [ $b_rc -eq 0 ] && [ "$topic" != "B $n" ]; then bad=$((bad + 1)); fail "round $n: B told made, folder holds '$topic'"; fi
    if [ $a_rc -eq 0 ] && [ $b_rc -eq 0 ]; then fail "round $n: both told made"; fi
    if [ $a_rc -ne 0 ] && [ $b_rc -ne 0 ] && [ -z "$topic" ]; then
        refused_both=$((refused_both + 1))
    fi
    if [ -n "$topic" ] && ! whole pc-c "${at[pc-c]}/$dir"; then fail "round $n: test not whole"; fi
}

echo "== where the file layer puts the mount"
if [ -n "$sharetool" ]; then
    where=$("$sharetool" location "${at[pc-a]}")
    echo "the mount is: $where"
    [ "$where" = Fuse ] || fail "the smbnetfs mount counts as '$where', not as FUSE"
else
    echo "   (skipped: no SHARETOOL)"
fi

echo "== two computers creating one test, $rounds rounds"
successes=0 bad=0 refused_both=0 create_ms=()
for n in $(seq "$rounds"); do race_create "$n"; done
echo "created: $successes of $rounds rounds told success; success over a missing or mixed test: $bad; both refused: $refused_both"

echo "== two computers renumbering the same test, 20 rounds"
on pc-a "$cdstool" import text "$questions" "${at[pc-a]}/same" --topic "Общий" >/dev/null 2>&1 \
    || fail "the shared test was not made"
renumber_ok=0 renumber_refused=0 named=0
for n in $(seq 20); do
    on pc-a "$cdstool" renumber "${at[pc-a]}/same" >/dev/null 2>"$work/a.err" &
    a=$!
    on pc-b "$cdstool" renumber "${at[pc-b]}/same" >/dev/null 2>"$work/b.err" &
    b=$!
    wait $a; a_rc=$?
    wait $b; b_rc=$?
    for rc in $a_rc $b_rc; do
        case $rc in 0) renumber_ok=$((renumber_ok + 1)) ;; 2) renumber_refused=$((renumber_refused + 1)) ;; *) fail "renumber exit $rc" ;; esac
    done
    grep -qs 'на компьютере pc-' "$work/a.err" "$work/b.err" && named=$((named + 1))
    [ "$(topic_of "${at[pc-c]}/same")" = "Общий" ] || fail "round $n: the test is gone or mixed after renumbering"
    whole pc-c "${at[pc-c]}/same" || fail "round $n: the test is not whole after renumbering"
done
echo "renumbered: $renumber_ok done, $renumber_refused refused ($named refusals named the other computer)"

echo "== a student reading during saves on another computer"
# Each save gives the topic and every question one number: a read of two saves shows.
reads=0 read_failed=0 mixed=0
if [ -n "$sharetool" ]; then
    on pc-a "$cdstool" import text "$questions" "${at[pc-a]}/saved" --topic "0" >/dev/null 2>&1 \
        && on pc-a "$sharetool" save "${at[pc-a]}/saved" 1 || fail "the saved test was not made"
    on pc-a "$sharetool" save "${at[pc-a]}/saved" 15 >/dev/null 2>"$work/saver.err" &
    saver=$!
    while kill -0 $saver 2>/dev/null; do
        reads=$((reads + 1))
        on pc-b "$cdstool" check "${at[pc-b]}/saved" >/dev/null 2>"$work/read.out"
        [ $? -ne 2 ] || { read_failed=$((read_failed + 1)); cat "$work/read.out"; }
        on pc-b "$sharetool" read "${at[pc-b]}/saved" >"$work/read.out" 2>&1
        case $? in 0) ;; 1) mixed=$((mixed + 1)); cat "$work/read.out" ;; *) read_failed=$((read_failed + 1)); cat "$work/read.out" ;; esac
    done
    wait $saver || fail "the saver failed: $(cat "$work/saver.err")"
    [ "$(topic_of "${at[pc-c]}/saved")" = 16 ] || fail "saves were lost: the topic is $(topic_of "${at[pc-c]}/saved")"
else
    (for n in $(seq 15); do on pc-a "$cdstool" renumber "${at[pc-a]}/same" >/dev/null 2>&1; done) &
    saver=$!
    while kill -0 $saver 2>/dev/null; do
        reads=$((reads + 1))
        whole pc-b "${at[pc-b]}/same" || read_failed=$((read_failed + 1))
    done
    wait $saver
fi
echo "student reads during saves: $reads, refused or broken: $read_failed, of two saves: $mixed"
[ $read_failed -eq 0 ] || fail "a student could not read the test during a save"
[ $mixed -eq 0 ] || fail "a student read the header of one save beside the questions of another"

echo "== the saved tables as Windows sees them: no hidden attribute"
# Samba keeps a file's DOS attributes in its user.DOSATTRIB attribute (an NDR record: an empty
# hex string, version 5, then the valid flags and the attributes; older versions: "0x..."). A
# table saved through a temporary that looked hidden (a dot name) kept the hidden bit (0x2).
dosattr() {
    python3 - "$1" <<'PY'
import os, sys
try:
    value = os.getxattr(sys.argv[1], "user.DOSATTRIB")
except OSError:
    print("none")
    sys.exit()
if value[:2] == b"\0\0" and value[2:4] == b"\5\0" and len(value) >= 16:
    print("0x%x" % int.from_bytes(value[12:16], "little"))
elif value.startswith(b"0x"):
    print(value.split(b"\0")[0].decode("ascii"))
else:
    print(value.hex())
PY
}
for f in test_name.cds test_all.cds; do
    attr=$(dosattr "$work/share/saved/$f")
    echo "$f: DOS attributes $attr"
    case $attr in
        none) ;;
        0x*) [ $((attr & 2)) -eq 0 ] || fail "$f saved through the share is hidden (DOS attributes $attr)" ;;
        *) fail "$f: DOS attributes not understood: $attr" ;;
    esac
done

echo "== a kill at each rename of an import, the other computer opening and importing"
for step in 1 2 3 4 5; do
    dir=kill-$step
    on pc-a env LD_PRELOAD="$work/killat.so" OTSENKA_KILL_AT_RENAME=$step \
        "$cdstool" import text "$questions" "${at[pc-a]}/$dir" --topic "A" >/dev/null 2>&1
    rc=$?
    # The other computer finds no test or a whole one (the commit finished on opening)...
    topic=$(topic_of "${at[pc-b]}/$dir")
    if [ -n "$topic" ] && ! whole pc-b "${at[pc-b]}/$dir"; then
        fail "kill at rename $step: pc-b finds a broken test"
    fi
    # ...and its own import is refused (the folder is taken, or its dead writer named) or makes
    # its test whole.
    on pc-b "$cdstool" import text "$questions" "${at[pc-b]}/$dir" --topic "B" >/dev/null 2>"$work/b.err"
    b_rc=$?
    if [ $b_rc -eq 0 ] && [ "$(topic_of "${at[pc-c]}/$dir")" != "B" ]; then
        fail "kill at rename $step: pc-b told made over another test"
    fi
    if [ $b_rc -eq 2 ] && ! grep -q 'на компьютере pc-a\|уже есть тест' "$work/b.err"; then
        fail "kill at rename $step: pc-b refused without a reason naming pc-a: $(cat "$work/b.err")"
    fi
    # On its own computer the dead writer's owner file is taken over at once.
    on pc-a "$cdstool" renumber "${at[pc-a]}/$dir" >/dev/null 2>"$work/a.err"
    a_rc=$?
    if [ $a_rc -eq 2 ] && grep -q 'на компьютере pc-a' "$work/a.err"; then
        fail "kill at rename $step: pc-a still kept out by its own dead writer"
    fi
    echo "kill at rename $step: writer exit $rc; then pc-b sees '${topic}', its import exit $b_rc; pc-a renumber exit $a_rc"
done

echo "== a save killed at each rename, a student who may only read opening it on another computer"
# The student can't finish the teacher's save: it reads the whole unit the commit record names,
# the old save or the new one, never a mix and never an empty test.
if [ -n "$sharetool" ]; then
    ro="$work/mnt-pc-c/127.0.0.1/tests-ro"
    on pc-a "$cdstool" import text "$questions" "${at[pc-a]}/cut" --topic "0" >/dev/null 2>&1 \
        && on pc-a "$sharetool" save "${at[pc-a]}/cut" 1 || fail "the test to cut was not made"
    for step in 1 2 3 4 5; do
        before=$(topic_of "${at[pc-a]}/cut")
        on pc-a env LD_PRELOAD="$work/killat.so" OTSENKA_KILL_AT_RENAME=$step \
            "$sharetool" save "${at[pc-a]}/cut" 1 >/dev/null 2>&1
        rc=$?
        pending=no
        [ -e "$work/share/cut/.otsenka-commit" ] && pending=yes
        t0=$(ms)
        on pc-c "$sharetool" read "$ro/cut" >"$work/ro.out" 2>&1
        ro_rc=$?
        t1=$(ms)
        got=$(sed -n 's/^topic //p' "$work/ro.out")
        echo "kill at rename $step: saver exit $rc, commit left half-done: $pending; the student reads" \
             "exit $ro_rc, topic '$got' (was '$before'), in $((t1 - t0)) ms"
        [ $ro_rc -eq 0 ] || fail "kill at rename $step: the read-only student got no whole test: $(cat "$work/ro.out")"
        [ "$got" = "$before" ] || [ "$got" = $((before + 1)) ] \
            || fail "kill at rename $step: the read-only student read topic '$got', neither '$before' nor $((before + 1))"
        # The teacher's next opening finishes it.
        on pc-a "$sharetool" read "${at[pc-a]}/cut" >/dev/null 2>&1 || fail "kill at rename $step: the teacher can't read the test"
        [ -e "$work/share/cut/.otsenka-commit" ] && fail "kill at rename $step: the teacher's opening left the commit half-done"
    done
else
    echo "   (skipped: no SHARETOOL)"
fi

echo "== 30 students at once, the journal on"
if [ -n "$otsenka" ] && [ -n "$driver" ]; then
    class=class
    on pc-a "$cdstool" import text "$questions" "${at[pc-a]}/$class" --topic "Класс" >/dev/null 2>&1 \
        || fail "the class's test was not made"
    printf '[results]\njournal=true\nretake=true\n' >"${at[pc-a]}/$class/otsenka.ini"
    mkdir "${at[pc-a]}/$class/results" && chmod 1777 "${at[pc-a]}/$class/results" 2>/dev/null
    t0=$(ms)
    pids=()
    for n in $(seq 30); do
        pc=${computers[$((n % 3))]}
        # Each waits before "Результат" for the gate: the class finishes in one moment.
        on_in "$pc" "${at[$pc]}/$class" env QT_QPA_PLATFORM=offscreen LD_PRELOAD="$driver" \
            STUDENT_CLASS=9А timeout 120 "$otsenka" >"$work/student-$n.out" 2>"$work/student-$n.err" \
            < <(while [ ! -e "$work/go" ]; do sleep 0.05; done; echo go) &
        pids+=($!)
    done
    for _ in $(seq 900); do
        [ "$(cat "$work"/student-*.out 2>/dev/null | grep -c '^ready')" -ge 30 ] && break
        sleep 0.1
    done
    ready_ms=$(($(ms) - t0))
    touch "$work/go"
    t1=$(ms)
    student_failed=0
    for p in "${pids[@]}"; do wait "$p" || student_failed=$((student_failed + 1)); done
    finish_ms=$(($(ms) - t1))
    done_count=$(cat "$work"/student-*.out | grep -c '^done: ')
    kept=$(find "$work/share/$class/results" -maxdepth 1 -type f ! -name '.*' | wc -l)
    listed=$(on pc-c "$cdstool" results "${at[pc-c]}/$class" 2>"$work/results.err" | grep -c .)
    echo "30 students: all ready in $ready_ms ms, finished in $finish_ms ms; $done_count done, $student_failed failed; attempts in results/: $kept, listed by cdstool results: $listed"
    [ $student_failed -eq 0 ] && [ "$done_count" -eq 30 ] \
        || fail "students did not finish: $(cat "$work"/student-*.err | sort | uniq -c | head -5)"
    [ "$kept" -eq 30 ] || fail "attempts kept on the share: $kept of 30"
    [ "$listed" -eq 30 ] || fail "cdstool results lists $listed of 30: $(cat "$work/results.err")"
else
    pids=()
    for n in $(seq 30); do
        pc=${computers[$((n % 3))]}
        on "$pc" "$cdstool" check "${at[$pc]}/same" >/dev/null 2>&1 &
        pids+=($!)
    done
    student_failed=0
    for p in "${pids[@]}"; do wait "$p"; [ $? -eq 2 ] && student_failed=$((student_failed + 1)); done
    echo "30 students reading (no OTSENKA or STUDENTDRIVER: no attempts written): $student_failed refused"
    [ $student_failed -eq 0 ] || fail "students were refused the test"
fi

echo "== the set-up script is never started from the share"
if [ -n "$otsenka" ]; then
    dir=setup
    on pc-a "$cdstool" import text "$questions" "${at[pc-a]}/$dir" --topic "Настройка" >/dev/null 2>&1 \
        || fail "the set-up test was not made"
    printf '0' >"${at[pc-a]}/$dir/test.dat"
    # Owned by the server's account, written by nobody else: on a local disk it would be started.
    printf '#!/bin/sh\ntouch "%s"\n' "$work/setup-trace" >"$work/share/$dir/RegMidasDll.bat"
    chmod 0755 "$work/share/$dir/RegMidasDll.bat"
    on_in pc-b "${at[pc-b]}/$dir" env QT_QPA_PLATFORM=offscreen timeout 60 "$otsenka" \
        >"$work/setup.out" 2>"$work/setup.err" &
    student=$!
    for _ in $(seq 150); do
        [ "$(cat "${at[pc-c]}/$dir/test.dat" 2>/dev/null)" = 1 ] && break
        sleep 0.1
    done
    sleep 0.5 # a script started would have left its trace by now
    kill $student 2>/dev/null
    wait $student 2>/dev/null
    marker=$(cat "${at[pc-c]}/$dir/test.dat" 2>/dev/null)
    echo "set-up script: marker now '$marker', script $([ -e "$work/setup-trace" ] && echo started || echo "not started")"
    [ "$marker" = 1 ] || fail "the marker was not set on the share: '$marker'"
    [ ! -e "$work/setup-trace" ] || fail "the set-up script was started from the share"
else
    echo "   (skipped: no OTSENKA)"
fi

# Times of single commands on the share.
time_of() {
    local t0 t1
    t0=$(ms)
    "$@" >/dev/null 2>&1
    t1=$(ms)
    echo $((t1 - t0))
}
import_ms=$(time_of on pc-a "$cdstool" import text "$questions" "${at[pc-a]}/timed")
renumber_ms=$(time_of on pc-a "$cdstool" renumber "${at[pc-a]}/timed")
check_ms=$(time_of on pc-b "$cdstool" check "${at[pc-b]}/timed")
sorted=$(printf '%s\n' "${create_ms[@]}" | sort -n)
median=$(sed -n "$(((${#create_ms[@]} + 1) / 2))p" <<<"$sorted")
slowest=$(tail -1 <<<"$sorted")
echo "== figures"
echo "race of $rounds rounds: $successes successes, $bad over a missing or mixed test"
echo "a racing round (both imports): median $median ms, slowest $slowest ms"
echo "single commands on the share: import $import_ms ms, renumber $renumber_ms ms, check $check_ms ms"
echo "the whole share test: $(($(date +%s) - started)) s"

if [ $failures -ne 0 ]; then
    echo "$failures failures"
    exit 1
fi
echo "all share cases passed"
