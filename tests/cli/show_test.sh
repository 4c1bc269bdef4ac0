#!/usr/bin/env bash
# qaxhl7 show: exact output on a small export file, with --profile a field error
# on stderr with its place, and the exit status.
. "$(dirname "$0")/common.sh"
cd "$(dirname "$0")/fixtures"

out=$("$qaxhl7" show show.hl7 2>&1); rc=$?
check "output of show.hl7" "$(cat show.expected)" "$out"
check "status 0" 0 "$rc"
out=$("$qaxhl7" show --profile show.hl7 2>&1); rc=$?
check "output of show.hl7 as the profile reads it" "$(cat show-profile.expected)" "$out"
check "profile: status 0" 0 "$rc"

# Escapes of every kind, subcomponents, repetitions, a second OBX, other
# delimiters, a value longer than the class keeps and one it cannot read: what
# the message holds, whatever its class makes of it.
out=$("$qaxhl7" show faithful.hl7 2>"$work/err"); rc=$?
check "output of faithful.hl7" "$(cat faithful.show.expected)" "$out"
check "faithful.hl7: nothing on stderr" "" "$(cat "$work/err")"
check "faithful.hl7: status 0" 0 "$rc"
out=$("$qaxhl7" show --profile faithful.hl7 2>&1 >/dev/null); rc=$?
check "faithful.hl7, profile: the value the class cannot read" \
    'faithful.hl7: message 1: PID-13.7: "4042808~" is not a number' "$out"
check "faithful.hl7, profile: status 1" 1 "$rc"

out=$("$qaxhl7" show bad-number.hl7 missing.hl7 2>&1 >/dev/null); rc=$?
check "a missing file named" \
    'missing.hl7: Cannot open file "missing.hl7": No such file or directory' "$out"
check "status 1" 1 "$rc"
out=$("$qaxhl7" show --profile bad-number.hl7 2>&1 >/dev/null); rc=$?
check "profile: errors name the file, the message and the field" \
    'bad-number.hl7: message 1: PID-25: "abc" is not a number' "$out"
check "profile: status 1" 1 "$rc"
check "profile: the error follows the segment's name" \
    'PID  TSegment_PID  error: PID-25: "abc" is not a number' \
    "$("$qaxhl7" show --profile bad-number.hl7 2>/dev/null | grep 'error:')"
# The segments after the bad line are shown, and so is the rest of its own.
check "later values shown" "$(printf '%s\n' \
    "  PID-26         Citizenship                             X" \
    "  PID[2]-1       Set_ID                                  2")" \
    "$("$qaxhl7" show bad-number.hl7 2>/dev/null | grep -E 'PID-26 |PID\[2\]-1 ')"

# The header line names the class of each message, TMessage when the trigger
# event has none (lower case included) or the header cannot be read.
for profile in "" --profile; do
    check "class names $profile" "$(printf '%s\n' 'message 1 TMessage' 'message 2 TMessage' 'message 3 TMessage')" \
        "$(printf 'MSH|^~\\&|||||||ADT^A06|1\rMSH|^~\\&|||||||ADT^a01|2\rMSH|^~\\&|||||||ADT^A01|3|P|2.3|x\r' |
            "$qaxhl7" show $profile - 2>/dev/null | grep -o 'message [0-9].*')"
done

# A blank line before each message but the first, from one file to the next too.
printf 'MSH|^~\\&|||||||ADT^A06|4\r' > "$work/one.hl7"
check "blank lines between messages and files" "$(printf '%s\n' 1 4 - 1 4 - 1 4)" \
    "$("$qaxhl7" show "$work/one.hl7" "$work/one.hl7" "$work/one.hl7" 2>/dev/null |
        sed -n 's/^$/-/p; s/^.*message \([0-9]\).*$/\1/p; s/^  MSH-10 .* \([0-9]\)$/\1/p')"
exit $fail
