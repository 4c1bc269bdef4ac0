#!/usr/bin/env bash
# qaxhl7 show: exact output on a small export file, a field error on stderr with
# its place, and the exit status.
. "$(dirname "$0")/common.sh"
cd "$(dirname "$0")/fixtures"

out=$("$qaxhl7" show show.hl7 2>&1); rc=$?
check "output of show.hl7" "$(cat show.expected)" "$out"
check "status 0" 0 "$rc"

out=$("$qaxhl7" show bad-number.hl7 missing.hl7 2>&1 >/dev/null); rc=$?
check "errors name the file, the message and the field" \
    "$(printf '%s\n%s' 'bad-number.hl7: message 1: PID-25: "abc" is not a number' \
                       'missing.hl7: Cannot open file "missing.hl7": No such file or directory')" "$out"
check "status 1" 1 "$rc"
# The segments after the bad line are still shown.
check "later segment shown" "  PID-1          Set_ID                                  2" \
    "$("$qaxhl7" show bad-number.hl7 2>/dev/null | grep 'PID-1 ')"

# The header line names the class of each message, TMessage when the trigger
# event has none (lower case included) or the header cannot be read.
printf 'MSH|^~\\&|||||||ADT^A06|1\rMSH|^~\\&|||||||ADT^a01|2\rMSH|^~\\&|||||||ADT^A01|3|P|2.3|x\r' \
    > "$work/classes.hl7"
check "class names" "$(printf '%s\n' 'message 1 TMessage' 'message 2 TMessage' 'message 3 TMessage')" \
    "$("$qaxhl7" show "$work/classes.hl7" 2>/dev/null | grep -o 'message [0-9].*')"
# A blank line before each message but the first, from one file to the next too.
printf 'MSH|^~\\&|||||||ADT^A06|4\r' > "$work/one.hl7"
check "blank lines between messages and files" "$(printf '%s\n' 1 4 - 1 4 - 1 4)" \
    "$("$qaxhl7" show "$work/one.hl7" "$work/one.hl7" "$work/one.hl7" 2>/dev/null |
        sed -n 's/^$/-/p; s/^.*message \([0-9]\).*$/\1/p; s/^  MSH-10 .* \([0-9]\)$/\1/p')"
exit $fail
