#!/usr/bin/env bash
# The loop of the commands that read messages: a file that holds no message is
# named with the reason and fails the command, the other files are still read.
. "$(dirname "$0")/common.sh"
cd "$work"

good() { printf 'MSH|^~\\&|APP||||||ADT^A08|%s|P|2.3\rPID|1\r' "$1"; }
good G1 > good.hl7
: > empty.hl7
printf 'BHS|^~\\&\rBTS|0\r' > batch-only.hl7
{ printf 'PID|1\r'; good G2; } > pid-first.hl7
printf '\x00\x01\x02\xff\xfe\x00binary\x00' > binary.bin
# UTF-16 LE without a byte-order mark: every other byte zero.
good G3 | sed 's/./&\x00/g' > utf16.hl7

# command ... | what its stdout holds for good.hl7 alone
while IFS='|' read -r name args good_out; do
    for bad in empty.hl7 batch-only.hl7 pid-first.hl7 binary.bin utf16.hl7; do
        mkdir -p "out-$name"
        # shellcheck disable=SC2086
        out=$(timeout 20 "$qaxhl7" $args good.hl7 "$bad" 2>err.txt); rc=$?
        check "$name $bad: status" 1 "$rc"
        grep -q "^$bad: " err.txt || { echo "FAIL $name $bad: not named: $(cat err.txt)"; fail=1; }
        check "$name $bad: one line on stderr" 1 "$(wc -l < err.txt)"
        printf '%s\n' "$out" | grep -q "$good_out" || {
            echo "FAIL $name $bad: good.hl7 not read: $out"; fail=1; }
    done
done <<'CASES'
read|read|^good.hl7:1	TMessage_A08_QAX
show|show|^good.hl7: message 1
survey|survey|^PID  *PID-1  *1$
write|write --out out-write|^G1.hl7$
send|send --port 1 --wait 0 --timeout 100 --ack-dir out-send|^G1	error: 
CASES
exit $fail
