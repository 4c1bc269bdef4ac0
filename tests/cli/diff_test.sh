#!/usr/bin/env bash
# qaxhl7 diff: two files matched on a key and compared value by value.
. "$(dirname "$0")/common.sh"
cd "$work"
tab=$'\t'

message() {  # control-id pid name birth
    printf 'MSH|^~\\&|APP||||20240101||ADT^A08|%s|P|2.3\rPID|1||%s^^^H||%s||%s\rPV1|1|I\r' "$@"
}
{
    message C1 100 'DOE^JOHN' 19800101
    message C2 200 'ROE^RITA' 19700202
    message C3 300 'POE^EDGAR' 19090119
    message C4 400 'LOE^ANNA' 19991231
} > a.hl7
# B: C3 missing, C2 and C1 in the other order, three values changed, one
# message A lacks, and a value written otherwise (an escape) that is the same.
{
    message C2 200 'ROE^RITA\T\' 19700203
    message C1 101 'DOE^JOHN' 19800101
    message C4 400 'LOE^ANN\X41\' 19991231
    message C5 500 'NOE^NED' 20000101
} > b.hl7
out=$("$qaxhl7" diff a.hl7 b.hl7 2>err.txt); rc=$?
check "diff: status" 1 "$rc"
check "diff: the differences" "$(printf '%s\n' \
    "C1${tab}PID-3.1${tab}100${tab}101" \
    "C2${tab}PID-5.2${tab}RITA${tab}RITA&" \
    "C2${tab}PID-7${tab}19700202${tab}19700203" \
    "C3${tab}only in A" \
    "C5${tab}only in B")" "$out"
check "diff: stderr" "" "$(cat err.txt)"
check "diff --ignore" "$(printf '%s\n' "C1${tab}PID-3.1${tab}100${tab}101" "C3${tab}only in A" "C5${tab}only in B")" \
    "$("$qaxhl7" diff a.hl7 b.hl7 --ignore 'PID[*]-5[*]' --ignore PID-7)"
check "diff --json" '{"key":"C3","only":"A"}' "$("$qaxhl7" diff --json a.hl7 b.hl7 | grep C3)"
check "diff --json: a difference" '{"key":"C1","place":"PID-3.1","a":"100","b":"101"}' \
    "$("$qaxhl7" diff --json a.hl7 b.hl7 | grep C1)"
check "diff --key -: by position" "1${tab}MSH-10${tab}C1${tab}C2" "$("$qaxhl7" diff --key - a.hl7 b.hl7 | head -1)"
check "diff --key PID-3.1" "$(printf '%s\n' "100${tab}only in A" "300${tab}only in A" "101${tab}only in B" "500${tab}only in B")" \
    "$("$qaxhl7" diff --key PID-3.1 --ignore MSH-10 --ignore PID-5 --ignore PID-7 a.hl7 b.hl7)"

# A file against itself, and against a copy read from standard input.
out=$("$qaxhl7" diff a.hl7 a.hl7 2>&1); rc=$?
check "diff of a file with itself" "" "$out"
check "diff of a file with itself: status" 0 "$rc"
out=$("$qaxhl7" diff - a.hl7 < a.hl7 2>&1); rc=$?
check "diff of standard input: status" 0 "$rc$out"
# B from a pipe is refused before anything is compared, in whatever order.
out=$("$qaxhl7" diff a.hl7 <(cat a.hl7) 2>err.txt); rc=$?
check "diff with B a pipe: status" 2 "$rc$out"
grep -q 'not a pipe' err.txt || { echo "FAIL diff with B a pipe: $(cat err.txt)"; fail=1; }

# Duplicate keys are matched in turn.
{ message D 1 'A^B' 2000; message D 2 'A^B' 2000; } > dup-a.hl7
{ message D 1 'A^B' 2000; message D 3 'A^B' 2000; message D 4 'A^B' 2000; } > dup-b.hl7
check "diff: duplicate keys" "$(printf '%s\n' "D${tab}PID-3.1${tab}2${tab}3" "D${tab}only in B")" \
    "$("$qaxhl7" diff dup-a.hl7 dup-b.hl7)"

# More messages than are compared at once, on one thread and on three: the
# lines come in A's order, a message only in A among them.
: > many-a.hl7; : > many-b.hl7; expected=""
for i in $(seq 1000 1599); do
    message "K$i" "$i" 'DOE^JOHN' 19800101 >> many-a.hl7
    if [ $((i % 50)) -eq 0 ]; then
        expected+="K$i${tab}only in A"$'\n'
        continue
    fi
    if [ $((i % 7)) -eq 0 ]; then
        message "K$i" "$i" 'DOE^JOHN' 19800102 >> many-b.hl7
        expected+="K$i${tab}PID-7${tab}19800101${tab}19800102"$'\n'
    else
        message "K$i" "$i" 'DOE^JOHN' 19800101 >> many-b.hl7
    fi
done
for jobs in 1 3; do
    out=$("$qaxhl7" diff --jobs "$jobs" many-a.hl7 many-b.hl7); rc=$?
    check "diff --jobs $jobs: status" 1 "$rc"
    check "diff --jobs $jobs: the differences in order" "${expected%$'\n'}" "$out"
done

# Values are written as get writes them: a backslash doubled, control
# characters escaped, so that each stays in its column.
message X1 100 'DOE^A\E\B' 19800101 > esc-a.hl7
printf 'MSH|^~\\&|APP||||20240101||ADT^A08|X1|P|2.3\rPID|1||100^^^H||DOE^A\x07\tB||19800101\rPV1|1|I\r' > esc-b.hl7
check "diff: values escaped in their columns" "X1${tab}PID-5.2${tab}A\\\\B${tab}A\\x07\\tB" \
    "$("$qaxhl7" diff esc-a.hl7 esc-b.hl7)"

# Trouble: status 2.
: > empty.hl7
for args in "a.hl7 missing.hl7" "empty.hl7 a.hl7" "a.hl7 -" "--key PID-0 a.hl7 a.hl7" "--ignore PID[x] a.hl7 a.hl7" "a.hl7"; do
    # shellcheck disable=SC2086
    "$qaxhl7" diff $args >/dev/null 2>err.txt; rc=$?
    check "diff $args: status" 2 "$rc"
    [ -s err.txt ] || { echo "FAIL diff $args: nothing said"; fail=1; }
done
exit $fail
