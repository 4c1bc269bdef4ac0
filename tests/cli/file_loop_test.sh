#!/usr/bin/env bash
# The loop of the commands that read messages: a file that holds no message is
# named with the reason and fails the command while the other files are read;
# "-" reads standard input; --where selects messages.
. "$(dirname "$0")/common.sh"
cd "$work"
tab=$'\t'

good() { printf 'MSH|^~\\&|APP||||||ADT^%s|%s|P|2.3\rPID|1||%s\r' "$1" "$2" "$3"; }
good A08 G1 7 > good.hl7
: > empty.hl7
printf 'BHS|^~\\&\rBTS|0\r' > batch-only.hl7
{ printf 'PID|1\r'; good A08 G2 8; } > pid-first.hl7
printf '\x00\x01\x02\xff\xfe\x00binary\x00' > binary.bin
# UTF-16 LE without a byte-order mark: every other byte zero.
good A08 G3 9 | sed 's/./&\x00/g' > utf16.hl7

# file | reason
no_message_cases='empty.hl7|empty file
batch-only.hl7|no MSH segment
pid-first.hl7|first line is not an MSH segment
binary.bin|binary data
utf16.hl7|UTF-16 without a byte-order mark'

# command | arguments | what its stdout holds for good.hl7
while IFS='|' read -r name args good_out; do
    while IFS='|' read -r bad reason; do
        mkdir -p "out-$name"
        # shellcheck disable=SC2086
        out=$(timeout 20 "$qaxhl7" $args good.hl7 "$bad" 2>err.txt); rc=$?
        # check says 2 for a file it cannot read, as diff does.
        check "$name $bad: status" "$([ "$name" = check ] && echo 2 || echo 1)" "$rc"
        check "$name $bad: named with the reason" "$bad: no message: $reason" "$(grep -v "^sent " err.txt)"
        printf '%s\n' "$out" | grep -q "$good_out" || {
            echo "FAIL $name $bad: good.hl7 not read: $out"; fail=1; }
    done <<<"$no_message_cases"
done <<'CASES'
read|read|^good.hl7:1	TMessage_A08_QAX
show|show|^good.hl7: message 1
survey|survey|^PID  *PID-1  *1$
write|write --out out-write|^G1.*\.hl7$
send|send --port 1 --wait 0 --timeout 100 --ack-dir out-send|^G1	error: 
get|get --field MSH-10|^good.hl7:1	G1$
check|check|^good.hl7:1	MSH-5	added	
stats|stats|^good.hl7	messages		1$
CASES

# Standard input, alone or between files.
out=$(good A01 S1 5 | "$qaxhl7" read - good.hl7 2>err.txt); rc=$?
check "standard input" "$(printf '%s\n' "-:1${tab}TMessage_A01_QAX${tab}ADT^A01${tab}S1${tab}2" \
                                      "good.hl7:1${tab}TMessage_A08_QAX${tab}ADT^A08${tab}G1${tab}2")" \
    "$out"
check "standard input: status" 0 "$rc"
out=$("$qaxhl7" read - < empty.hl7 2>&1); rc=$?
check "empty standard input" "-: no message: empty file" "$out"
check "empty standard input: status" 1 "$rc"

# --where: every condition must hold, on the decoded value; an absent place is empty.
{ good A08 W1 '1\S\2'; good A01 W2 3; good A08 W3 3; printf 'MSH|^~\\&|||||||ADT^A08|W4\r'; } > where.hl7
# conditions | labels printed | status
while IFS='|' read -r conditions labels status; do
    # shellcheck disable=SC2086
    out=$("$qaxhl7" read $conditions where.hl7 2>err.txt); rc=$?
    check "where $conditions" "$labels" "$(printf '%s\n' "$out" | cut -f1,4 | tr '\n\t' ' :' | sed 's/ $//')"
    check "where $conditions: status" "$status" "$rc"
done <<'CASES'
--where PID-3=3|2:W2 3:W3|0
--where PID-3=3 --where MSH-9.2=A08|3:W3|0
--where PID-3=1^2|1:W1|0
--where PID-3=|4:W4|0
--where PID[2]-1=1||1
CASES
check "where: nothing selected is said" "qaxhl7: no message meets the --where conditions" "$(cat err.txt)"

# A bad condition is a usage error.
for bad in 'PID-3' 'PID-x=1' '=1'; do
    "$qaxhl7" read --where "$bad" where.hl7 >/dev/null 2>err.txt; rc=$?
    check "where '$bad': usage error" 2 "$rc"
    grep -q -- '--where' err.txt || { echo "FAIL where '$bad': not named: $(cat err.txt)"; fail=1; }
done
# A live feed on standard input, or a pipe named with standard input at its
# end: a message is printed once the next one begins, while the feed stays
# open, by the streaming and the typed reader alike. The feed holds its end
# open until the first line shows (20 s at most) and notes whether it did.
for command in 'get - --field MSH-10' 'read -' 'read feed'; do
    rm -f feed live.out shown
    mkfifo feed
    {
        good A08 L1 1
        good A08 L2 2
        for _ in $(seq 200); do
            grep -q L1 live.out 2>/dev/null && { touch shown; break; }
            sleep 0.1
        done
    } > feed &
    input=feed
    [ "$command" = 'read feed' ] && input=/dev/null
    # shellcheck disable=SC2086
    timeout 30 "$qaxhl7" $command < "$input" > live.out 2>/dev/null
    wait
    check "live feed, $command: first message shown while the feed is open" yes \
        "$([ -e shown ] && echo yes || echo no)"
    check "live feed, $command: both messages" 2 "$(grep -c 'L[12]' live.out)"
done
# A feed whose first line is no header is refused at once, not at its end.
rm -f feed live.err shown
mkfifo feed
{
    printf 'PID|1\r'
    for _ in $(seq 200); do
        grep -q 'first line' live.err 2>/dev/null && { touch shown; break; }
        sleep 0.1
    done
} > feed &
timeout 30 "$qaxhl7" read - < feed > /dev/null 2>live.err; rc=$?
wait
check "live feed without a header: refused while open" yes "$([ -e shown ] && echo yes || echo no)"
check "live feed without a header: status" 1 "$rc"
exit $fail
