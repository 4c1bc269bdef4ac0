#!/usr/bin/env bash
# qaxhl7 read: one line per message, JSON Lines, errors and exit status.
. "$(dirname "$0")/common.sh"
cd "$(dirname "$0")/fixtures"
tab=$'\t'

out=$("$qaxhl7" read show.hl7 2>"$work/err"); rc=$?
check "one file" "$(printf '%s\n' "1${tab}TMessage_A08_QAX${tab}ADT^A08${tab}MSG1${tab}4" \
                                  "2${tab}TMessage_S12_QAX${tab}SIU^S12${tab}MSG2${tab}3")" "$out"
check "one file: stderr" "" "$(cat "$work/err")"
check "one file: status" 0 "$rc"

# Unknown and lower-case triggers stay bare messages; no MSH-10 gives an empty
# column; a line without "|" is a segment of the message all the same.
printf 'MSH|^~\\&|||||||ADT^A06|X1\rPID|1\rfree text\r\nMSH|^~\\&|||||||ADT^a01\r' > "$work/bare.hl7"
out=$("$qaxhl7" read show.hl7 "$work/bare.hl7" missing.hl7 bad-number.hl7 2>"$work/err"); rc=$?
check "several files, a missing one and a bad field" \
    "$(printf '%s\n' "show.hl7:1${tab}TMessage_A08_QAX${tab}ADT^A08${tab}MSG1${tab}4" \
                     "show.hl7:2${tab}TMessage_S12_QAX${tab}SIU^S12${tab}MSG2${tab}3" \
                     "$work/bare.hl7:1${tab}TMessage${tab}ADT^A06${tab}X1${tab}3" \
                     "$work/bare.hl7:2${tab}TMessage${tab}ADT^a01${tab}${tab}1" \
                     "bad-number.hl7:1${tab}TMessage_A08_QAX${tab}ADT^A08${tab}MSG3${tab}3")" "$out"
check "errors name the file, the message and the field" \
    "$(printf '%s\n' 'missing.hl7: Cannot open file "missing.hl7": No such file or directory' \
                     'bad-number.hl7: message 1: PID-25: "abc" is not a number')" "$(cat "$work/err")"
check "status after errors" 1 "$rc"

# What the message says, or with --profile what the header class holds: MSH-10
# cut to 20 characters, the other delimiters translated, a line without "|" not
# counted.
printf 'MSH$%%~\\&$$$$$$$ADT%%A06$MSG-0000000000000000023\rPID$1\rfree text\r' > "$work/other.hl7"
check "the message as written" "1${tab}TMessage${tab}ADT%A06${tab}MSG-0000000000000000023${tab}3" \
    "$("$qaxhl7" read "$work/other.hl7")"
check "the message as the profile reads it" "1${tab}TMessage${tab}ADT^A06${tab}MSG-0000000000000000${tab}2" \
    "$("$qaxhl7" read --profile "$work/other.hl7")"

# What the message holds, a value its class cannot read included.
out=$("$qaxhl7" read --json show.hl7 faithful.hl7 2>"$work/err"); rc=$?
check "JSON Lines" "$(cat read.expected.jsonl)" "$out"
check "JSON: nothing on stderr" "" "$(cat "$work/err")"
check "JSON: status" 0 "$rc"

out=$("$qaxhl7" read --json --profile show.hl7 2>"$work/err"); rc=$?
check "JSON Lines, profile" "$(cat read-profile.expected.jsonl)" "$out"
check "JSON, profile: status" 0 "$rc"

# With --profile, the classes' error stands beside its segment and the
# message; without, there is none. The values after it are listed.
out=$("$qaxhl7" read --json --profile bad-number.hl7 2>"$work/err"); rc=$?
check "JSON --profile: the reading error beside the segment and the message" \
    "$(printf '%s\n' '"error":"PID-25: \"abc\" is not a number"}' '"error":"PID-25: \"abc\" is not a number"}')" \
    "$(printf '%s' "$out" | grep -o '"error":"[^"]*\\"abc\\"[^"]*"}')"
check "JSON --profile: the error named once" 1 "$(wc -l < "$work/err")"
check "JSON --profile: status after an error" 1 "$rc"
out=$("$qaxhl7" read --json bad-number.hl7 2>"$work/err"); rc=$?
check "JSON: no error of the classes" "" "$(printf '%s' "$out" | grep -o '"error"')"
check "JSON: nothing on stderr" "" "$(cat "$work/err")"
check "JSON: status 0" 0 "$rc"
check "JSON: the values after the error" \
    '{"place":"PID-26","name":"Citizenship","text":"X"}' \
    "$("$qaxhl7" read --json bad-number.hl7 2>/dev/null | grep -o '{"place":"PID-26"[^}]*}')"
exit $fail
