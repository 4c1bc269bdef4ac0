#!/usr/bin/env bash
# qaxhl7 listen, send, write and query against each other on 127.0.0.1.
. "$(dirname "$0")/common.sh"
test_engine=${2:-}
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

# A message is acknowledged once it is in the journal; its file follows. Waits
# (10 s at most) until the listener has printed `count` file names after its port.
wait_filed() {  # log count
    for _ in $(seq 100); do
        [ "$(tail -n +2 "$1" | wc -l)" -ge "$2" ] && return
        sleep 0.1
    done
}

msh() { printf 'MSH|^~\\&|APP|FAC|||20111027143005||ADT^A08|%s|P|2.3\rEVN|A08\rPID|1||%s||DOE^JOHN\r' "$1" "$2"; }
{ msh MSG1 111; msh MSG1 222; msh ../x 333; } > two.evt

# An engine that accepts everything.
start_listener kept listen.log
engine=$pid
out=$(run send two.evt --port "$port" --wait 0 --ack-dir acks 2>err); rc=$?
check "send: one line per message" "$(printf 'MSG1\tAA\t\nMSG1\tAA\t\n../x\tAA\t')" "$out"
check "send: status 0" 0 "$rc"
check "send: no warning, and a summary" "sent 3, AA 3, AE/AR 0, no reply 0, errors 0" "$(cat err)"
check "send: one acknowledgment copy per message" 3 "$(ls acks | wc -l)"
wait_filed listen.log 3
check "listen: nothing replaced, nothing outside" "$(printf '%s\n' MSG1.hl7 MSG1_1.hl7 _._x.hl7)" \
    "$(ls -A kept | grep -vx '\.qaxhl7-journal' | LC_ALL=C sort)"
grep -q 'PID|1||222' kept/MSG1_1.hl7 || { echo "FAIL listen: second message kept"; fail=1; }
check "listen: names printed" "$(printf '%s\n' MSG1.hl7 MSG1_1.hl7 _._x.hl7)" \
    "$(tail -n +2 listen.log)"

out=$(run write two.evt --out written 2>err); rc=$?
check "write: each failure on stderr" 3 "$(grep -c "cannot write it" err)"
check "write: status 1 without the folder" 1 "$rc"
mkdir written
out=$(run write two.evt --out written --ext txt); rc=$?
check "write: names" "$(printf '%s\n' MSG1.txt MSG1_1.txt _._x.txt)" "$out"
check "write: status 0" 0 "$rc"
check "write: files" "$(printf '%s\n' MSG1.txt MSG1_1.txt _._x.txt)" "$(ls -A written | LC_ALL=C sort)"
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
check "query: an acknowledgment is no response" "" "$out"
check "query: an acknowledgment is named" \
    'error: the answer is "ACK^Q22" (MSA-1 AA), not a response RSP^K22' "$(cat err)"
check "query: status 1 for an acknowledgment" 1 "$rc"
wait_filed listen.log 4
ls kept | grep -Eq '^[0-9]{14}\.hl7$' || { echo "FAIL listen: query kept"; fail=1; }
grep -q 'QPD|Q22|T1|~@PID.3^111^' kept/[0-9]*.hl7 || { echo "FAIL query: parameters"; fail=1; }
stop_listener "$engine" "listen"
check "listen: no journal left after a clean stop" "" "$(ls -A kept | grep '^\.qaxhl7')"

out=$(run send two.evt --port "$port" --wait 0 --ack-dir acks 2>/dev/null); rc=$?
check "send to a closed port" \
    "$(printf 'MSG1\terror: Connexion refusée par 127.0.0.1:%s.' "$port")" "$(head -n 1 <<<"$out")"
check "send to a closed port: status 1" 1 "$rc"
out=$(run send two.evt --port "$port" --wait 0 --ack-dir acks 2>&1 >/dev/null)
check "send to a closed port: summary" "sent 3, AA 0, AE/AR 0, no reply 0, errors 3" "$out"
out=$(run send two.evt --port "$port" --wait 0 --ack-dir acks --max-failures 2 2>err); rc=$?
check "send --max-failures: the messages tried" 2 "$(wc -l <<<"$out")"
check "send --max-failures: says why it stopped" \
    "$(printf 'stopped after 2 messages in a row could not be delivered\nsent 2, AA 0, AE/AR 0, no reply 0, errors 2')" \
    "$(cat err)"
check "send --max-failures: status 1" 1 "$rc"
out=$(run query --port "$port" --name Q22 --tag T1 2>err); rc=$?
check "query to a closed port: status 1" 1 "$rc"
check "query to a closed port: error" "error: Connexion refusée par 127.0.0.1:$port." "$(cat err)"

# A slow engine that rejects everything.
start_listener rejected slow.log --ack AE --delay 300
slow=$pid
msh ONE 1 > one.evt
out=$(run send one.evt --port "$port" --wait 0 --timeout 50 --ack-dir acks2 2>err); rc=$?
check "send: no reply in time" "$(printf 'ONE\tno reply')" "$out"
check "send: no reply in the summary" "sent 1, AA 0, AE/AR 0, no reply 1, errors 0" "$(cat err)"
check "send: no reply is a failure" 1 "$rc"
out=$(run send one.evt --port "$port" --wait 0 --timeout 2000 --ack-dir acks2 2>err); rc=$?
check "send: a negative acknowledgment" "$(printf 'ONE\tAE\t')" "$out"
check "send: a negative acknowledgment in the summary" "sent 1, AA 0, AE/AR 1, no reply 0, errors 0" \
    "$(cat err)"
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

# A message goes out in its own set, byte for byte, or in --encoding's, converted;
# listen keeps the bytes.
latin1() {  # MSH-10 MSH-18
    printf 'MSH|^~\\&|APP|FAC|||20111027143005||ADT^A08|%s|P|2.3||||||%s\rEVN|A08\rPID|1||1||M\xfcller^JOS\xc9\r' "$1" "$2"
}
{ latin1 L1 8859/1; latin1 U1 'UNICODE UTF-8'; latin1 A1 ''; } > charsets.evt
start_listener wire wire.log
wire_listener=$pid
run send charsets.evt --port "$port" --ack-dir acks4 >/dev/null 2>&1
run send charsets.evt --port "$port" --ack-dir acks4 --encoding utf8 >/dev/null 2>&1
stop_listener "$wire_listener" "listen for character sets"
has() {  # file bytes
    LC_ALL=C grep -q "$2" "wire/$1" || { echo "FAIL send: $1 lacks $(printf %q "$2")"; fail=1; }
}
has L1.hl7 $'|M\xfcller^JOS\xc9'
has U1.hl7 $'|M\xfcller^JOS\xc9'
has A1.hl7 $'|M\xfcller^JOS\xc9'
has L1_1.hl7 $'|M\xc3\xbcller^JOS\xc3\x89'
has A1_1.hl7 $'|M\xc3\xbcller^JOS\xc3\x89'

# A connection closed by the engine between two messages: connected again once,
# and the message sent again.
start_listener idle idle.log --idle-timeout 1
idle_listener=$pid
{ msh I1 1; msh I2 2; } > idle.evt
out=$(run send idle.evt --port "$port" --wait 1500 --ack-dir acks5 2>err); rc=$?
check "send: sent again on a new connection" "$(printf 'I1\tAA\t\nI2\tAA\t')" "$out"
check "send: status 0 after a reconnection" 0 "$rc"
stop_listener "$idle_listener" "listen --idle-timeout"
grep -q 'connection closed: idle for 1000 ms' idle.log.err || {
    echo "FAIL listen: the idle connection is not named"; fail=1; }

# query against an engine whose answer is a response: with no patient, and with one.
engines=0
start_engine() {  # reply-file
    # A log of its own: the one of the engine before may still be read before
    # the new engine's redirection has emptied it.
    engines=$((engines + 1))
    local log="engine$engines.log"
    "$test_engine" "$1" >"$log" 2>&1 &
    pid=$!
    pids+=("$pid")
    port=
    for _ in $(seq 100); do
        port=$(head -n 1 "$log" 2>/dev/null)
        [[ $port =~ ^[0-9]+$ ]] && return 0
        sleep 0.05
    done
    echo "FAIL the engine did not print its port"
    exit 1
}
printf 'MSH|^~\\&|ENG||||||RSP^K22|R1|P|2.5\rMSA|AA|Q\rQAK|T1|NF\r' > none.rsp
start_engine none.rsp
out=$(run query --port "$port" --name Q22 --tag T1 2>err); rc=$?
check "query: a response with no patient prints nothing" "" "$out"
check "query: and says so" "no patient in the response" "$(cat err)"
check "query: status 0 for no patient" 0 "$rc"
kill -TERM "$pid"
printf 'MSH|^~\\&|ENG||||||RSP^K22|R1|P|2.5\rMSA|AA|Q\rPID|1||111||DOE^JOHN||19800102\r' > one.rsp
start_engine one.rsp
out=$(run query --port "$port" --name Q22 --tag T1 2>err); rc=$?
check "query: one patient" "$(printf '111\tDOE^JOHN\t19800102\t\t')" "$out"
check "query: status 0" 0 "$rc"
kill -TERM "$pid"

# send keeps each acknowledgment as its bytes came, under the acknowledgment's own
# MSH-10 whole; acknowledgments that share it are all kept.
printf 'MSH|^~\\&|ENG|SITE|APP|FAC|20240101120000||ACK|ACK-2024-0001-ABCDEFGHIJKL|P|2.3\rMSA|AA|MSG1|noted\r' > shared.ack
start_engine shared.ack
out=$(run send two.evt --port "$port" --wait 0 --ack-dir acks7 2>/dev/null); rc=$?
check "send: the engine's codes" "$(printf 'MSG1\tAA\tnoted\nMSG1\tAA\tnoted\n../x\tAA\tnoted')" "$out"
check "send: a copy of each acknowledgment, none replaced" \
    "$(printf '%s\n' ACK-2024-0001-ABCDEFGHIJKL.ack ACK-2024-0001-ABCDEFGHIJKL_1.ack \
        ACK-2024-0001-ABCDEFGHIJKL_2.ack)" "$(ls acks7 | LC_ALL=C sort)"
for copy in acks7/*; do
    cmp -s shared.ack "$copy" || { echo "FAIL send: $copy is not the reply's bytes"; fail=1; }
done
kill -TERM "$pid"

# TLS: throwaway authorities and certificates, made for this run.
if command -v openssl >/dev/null 2>&1; then
    authority() {  # name
        openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -days 1 \
            -subj "/CN=$1" -keyout "$1.key" -out "$1.pem" 2>/dev/null
    }
    issue() {  # name authority
        openssl req -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -subj "/CN=$1" \
            -keyout "$1.key" -out "$1.csr" 2>/dev/null
        printf 'subjectAltName=IP:127.0.0.1\n' > "$1.ext"
        openssl x509 -req -in "$1.csr" -CA "$2.pem" -CAkey "$2.key" -CAcreateserial -days 1 \
            -extfile "$1.ext" -out "$1.pem" 2>/dev/null
    }
    authority ca; authority other; issue server ca; issue client ca
    msh T1 1 > tls.evt
    start_listener tls tls.log --tls --cert server.pem --key server.key
    tls_listener=$pid
    out=$(run send tls.evt --port "$port" --ack-dir acks6 --tls --ca ca.pem 2>/dev/null); rc=$?
    check "send over TLS" "$(printf 'T1\tAA\t')" "$out"
    check "send over TLS: status 0" 0 "$rc"
    out=$(run send tls.evt --port "$port" --ack-dir acks6 --tls --ca other.pem 2>/dev/null); rc=$?
    grep -q "error: Échec TLS avec 127.0.0.1:$port : .*(CA inconnue)" <<<"$out" || {
        echo "FAIL send over TLS: a wrong CA is not named"; echo "$out"; fail=1; }
    check "send over TLS: status 1 for a wrong CA" 1 "$rc"
    stop_listener "$tls_listener" "listen --tls"
    grep -q 'TLS handshake failed: the client does not trust' tls.log.err || {
        echo "FAIL listen --tls: the refused handshake is not named"; fail=1; }
    check "listen --tls: one message kept" "T1.hl7" "$(ls tls)"

    start_listener mutual mutual.log --tls --cert server.pem --key server.key --ca ca.pem
    mutual_listener=$pid
    out=$(run send tls.evt --port "$port" --ack-dir acks6 --tls --ca ca.pem 2>/dev/null); rc=$?
    grep -q "error: Échec TLS .*le serveur exige un certificat client" <<<"$out" || {
        echo "FAIL send over TLS: a missing client certificate is not named"; echo "$out"; fail=1; }
    out=$(run send tls.evt --port "$port" --ack-dir acks6 --tls --ca ca.pem --cert client.pem \
        --key client.key 2>/dev/null); rc=$?
    check "send over mutual TLS" "$(printf 'T1\tAA\t')" "$out"
    out=$(run query --port "$port" --name Q22 --tag T1 --tls --ca ca.pem --cert client.pem \
        --key client.key 2>&1); rc=$?
    check "query over mutual TLS: the engine's acknowledgment" \
        'error: the answer is "ACK^Q22" (MSA-1 AA), not a response RSP^K22' "$out"
    stop_listener "$mutual_listener" "listen --tls --ca"
    grep -q 'TLS handshake failed: the client sent no certificate' mutual.log.err || {
        echo "FAIL listen --tls --ca: the missing certificate is not named"; fail=1; }

    # A client resumes its session with a receiver that checks client certificates.
    # The receiver closes each connection once idle, after its reply; the session
    # (under TLS 1.3 a ticket sent after the handshake) is saved from the first.
    start_listener resumed resumed.log --tls --cert server.pem --key server.key --ca ca.pem \
        --idle-timeout 1
    resumed_listener=$pid
    visit() {  # MSH-10 session-option session-file
        printf '\v%s\x1c\r' "$(msh "$1" 1)" | timeout 20 openssl s_client -connect "127.0.0.1:$port" \
            -CAfile ca.pem -cert client.pem -key client.key -ign_eof "$2" "$3" 2>&1
    }
    first=$(visit R1 -sess_out session.pem)
    again=$(visit R2 -sess_in session.pem)
    grep -q 'MSA|AA|R1' <<<"$first" || { echo "FAIL s_client: no acknowledgment"; fail=1; }
    grep -q '^Reused, ' <<<"$again" || {
        echo "FAIL listen --tls --ca: the session is not resumed"; echo "$again"; fail=1; }
    grep -q 'MSA|AA|R2' <<<"$again" || {
        echo "FAIL listen --tls --ca: no acknowledgment on a resumed session"; fail=1; }
    stop_listener "$resumed_listener" "listen --tls --ca, resumed"
    check "listen --tls --ca: no handshake refused" "" "$(grep 'TLS handshake failed' resumed.log.err)"
    check "listen --tls --ca: both messages kept" "$(printf '%s\n' R1.hl7 R2.hl7)" "$(ls resumed)"
else
    echo "SKIP TLS: no openssl command"
fi
exit $fail
