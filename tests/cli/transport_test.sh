#!/usr/bin/env bash
# qaxhl7 listen, send, write and query against each other on 127.0.0.1.
. "$(dirname "$0")/common.sh"
pids=()
cleanup() {
    for pid in "${pids[@]}"; do kill -KILL "$pid" 2>/dev/null; done
    rm -rf "$work"
}
trap cleanup EXIT
cd "$work"
run() { timeout 20 "$qaxhl7" "$@"; }

# Starts a listener in the background: sets `pid` and `port` (its first line).
start_listener() {  # out-folder log [options...]
    local out=$1 log=$2
    shift 2
    mkdir -p "$out"
    "$qaxhl7" listen --port 0 --out "$out" "$@" >"$log" 2>"$log.err" &
    pid=$!
    pids+=("$pid")
    port=
    for _ in $(seq 100); do
        port=$(head -n 1 "$log")
        [ -n "$port" ] && return 0
        sleep 0.05
    done
    echo "FAIL the listener did not print its port"
    exit 1
}
# Stops a listener with SIGTERM and checks that it exits 0, within 5 s.
stop_listener() {  # pid name
    kill -TERM "$1"
    for _ in $(seq 100); do
        kill -0 "$1" 2>/dev/null || break
        sleep 0.05
    done
    if kill -0 "$1" 2>/dev/null; then
        echo "FAIL $2: still running after SIGTERM"
        fail=1
        return
    fi
    wait "$1"
    check "$2 exits 0 on SIGTERM" 0 $?
}

msh() { printf 'MSH|^~\\&|APP|FAC|||20111027143005||ADT^A08|%s|P|2.3\rEVN|A08\rPID|1||%s||DOE^JOHN\r' "$1" "$2"; }
{ msh MSG1 111; msh MSG1 222; msh ../x 333; } > two.evt

# An engine that accepts everything.
start_listener kept listen.log
engine=$pid
out=$(run send two.evt --port "$port" --wait 0 --ack-dir acks 2>err); rc=$?
check "send: one line per message" "$(printf 'MSG1\tAA\t\nMSG1\tAA\t\n../x\tAA\t')" "$out"
check "send: status 0" 0 "$rc"
check "send: no warning" "" "$(cat err)"
check "send: one acknowledgment copy per message" 3 "$(ls acks | wc -l)"
check "listen: nothing replaced, nothing outside" "$(printf '%s\n' .._x.hl7 MSG1.hl7 MSG1_1.hl7)" \
    "$(ls -A kept | grep -vx '\.qaxhl7-journal' | LC_ALL=C sort)"
grep -q 'PID|1||222' kept/MSG1_1.hl7 || { echo "FAIL listen: second message kept"; fail=1; }
check "listen: names printed" "$(printf '%s\n' MSG1.hl7 MSG1_1.hl7 .._x.hl7)" \
    "$(tail -n +2 listen.log)"

out=$(run write two.evt --out written 2>err); rc=$?
check "write: each failure on stderr" 3 "$(grep -c "cannot write it" err)"
check "write: status 1 without the folder" 1 "$rc"
mkdir written
out=$(run write two.evt --out written --ext txt); rc=$?
check "write: names" "$(printf '%s\n' MSG1.txt MSG1_1.txt .._x.txt)" "$out"
check "write: status 0" 0 "$rc"
check "write: files" "$(printf '%s\n' .._x.txt MSG1.txt MSG1_1.txt)" "$(ls -A written | LC_ALL=C sort)"
head -c 4 written/MSG1.txt | grep -q MSH || { echo "FAIL write: content"; fail=1; }
# A message the classes cannot read is passed on as it is, or with --profile
# named and left out.
{ msh A 1; printf 'MSH|^~\\&|||||||ADT^A08|BAD|P|2.3|abc\r'; msh B 2; } > bad.evt
out=$(run write bad.evt --out written 2>err); rc=$?
check "write: as read" "$(printf 'A.hl7\nBAD.hl7\nB.hl7')" "$out"
check "write: as read, status" 0 "$rc"
out=$(run write --profile bad.evt --out written 2>err); rc=$?
check "write --profile: past a message that does not read" "$(printf 'A_1.hl7\nB_1.hl7')" "$out"
check "write --profile: the message that does not read" \
    'bad.evt: message 2: MSH-13: "abc" is not a number' "$(cat err)"
check "write --profile: status 1 after it" 1 "$rc"

out=$(run query --port "$port" --name Q22 --tag T1 --param @PID.3=111 --timeout 2000 2>err); rc=$?
check "query: an acknowledgment holds no patient" "" "$out"
check "query: status 0" 0 "$rc"
ls kept | grep -Eq '^[0-9]{14}\.hl7$' || { echo "FAIL listen: query kept"; fail=1; }
grep -q 'QPD|Q22|T1|~@PID.3^111^' kept/[0-9]*.hl7 || { echo "FAIL query: parameters"; fail=1; }
stop_listener "$engine" "listen"
check "listen: no journal left after a clean stop" "" "$(ls -A kept | grep '^\.qaxhl7')"

out=$(run send two.evt --port "$port" --wait 0 --ack-dir acks 2>/dev/null); rc=$?
check "send to a closed port" \
    "$(printf 'MSG1\terror: Connexion refusée par 127.0.0.1:%s.' "$port")" "$(head -n 1 <<<"$out")"
check "send to a closed port: status 1" 1 "$rc"
out=$(run query --port "$port" --name Q22 --tag T1 2>err); rc=$?
check "query to a closed port: status 1" 1 "$rc"
check "query to a closed port: error" "error: Connexion refusée par 127.0.0.1:$port." "$(cat err)"

# A slow engine that rejects everything.
start_listener rejected slow.log --ack AE --delay 300
slow=$pid
msh ONE 1 > one.evt
out=$(run send one.evt --port "$port" --wait 0 --timeout 50 --ack-dir acks2); rc=$?
check "send: no reply in time" "$(printf 'ONE\tno reply')" "$out"
check "send: no reply is a failure" 1 "$rc"
out=$(run send one.evt --port "$port" --wait 0 --timeout 2000 --ack-dir acks2); rc=$?
check "send: a negative acknowledgment" "$(printf 'ONE\tAE\t')" "$out"
check "send: a negative acknowledgment is a failure" 1 "$rc"
stop_listener "$slow" "slow listen"

"$qaxhl7" listen --port 0 --out kept --ack XX >/dev/null 2>&1 && {
    echo "FAIL listen accepts --ack XX"; fail=1; }

# A folder that is not there stops the receiver at start, before any message.
run listen --port 0 --out no-such-folder >out 2>err; rc=$?
check "listen: a missing folder is an error at start" 1 "$rc"
check "listen: nothing listened on" "" "$(cat out)"
grep -q 'no-such-folder' err || { echo "FAIL listen: the missing folder is not named"; fail=1; }

# A message over --max-frame is answered AE with the reason, and named on stderr;
# the connection goes on.
start_listener small small.log --max-frame 400
small=$pid
{   msh SMALL 1
    # A trigger without a class of the profile goes out as read, its long line whole.
    printf 'MSH|^~\\&|APP|FAC|||20111027143005||ADT^Z99|BIG|P|2.3\rZPD|%s\r' "$(printf 'x%.0s' $(seq 600))"
    msh AFTER 2
} > big.evt
out=$(run send big.evt --port "$port" --wait 0 --ack-dir acks3 2>/dev/null)
grep -qx "$(printf 'BIG\tAE\tmessage of [0-9]* bytes, over the limit of 400 bytes')" <<<"$out" || {
    echo "FAIL send: the answer to a message over --max-frame"; echo "$out"; fail=1; }
check "send: around it, kept" "$(printf 'SMALL\tAA\t\nAFTER\tAA\t')" "$(grep -v BIG <<<"$out")"
stop_listener "$small" "listen --max-frame"
grep -q 'message "BIG" refused: message of [0-9]* bytes, over the limit of 400 bytes' small.log.err || {
    echo "FAIL listen: the refused message is not named on stderr"; cat small.log.err; fail=1; }
check "listen: only what was kept" "$(printf '%s\n' AFTER.hl7 SMALL.hl7)" "$(ls small | LC_ALL=C sort)"
exit $fail
