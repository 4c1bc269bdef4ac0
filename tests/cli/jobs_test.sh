#!/usr/bin/env bash
# --jobs and --range: a file read on several threads gives what one thread
# gives, in file order; byte ranges cut anywhere give every message once, to the
# range in which its MSH line starts.
. "$(dirname "$0")/common.sh"
export_tool=$2
cd "$work"
tab=$'\t'

# Large enough to be cut into ranges (a few megabytes).
"$export_tool" big.hl7 4000
size=$(stat -c %s big.hl7)

# command | arguments
while IFS='|' read -r name args; do
    # shellcheck disable=SC2086
    "$qaxhl7" $args --jobs 1 big.hl7 > one.txt 2> one.err; rc1=$?
    # shellcheck disable=SC2086
    "$qaxhl7" $args --jobs 3 big.hl7 > three.txt 2> three.err; rc3=$?
    check "$name: --jobs 3 status as one job" "$rc1" "$rc3"
    check "$name: --jobs 3 stderr as one job" "$(cat one.err)" "$(cat three.err)"
    cmp -s one.txt three.txt || { echo "FAIL $name: --jobs 3 output differs from one job"; fail=1; }
    [ -s one.txt ] || { echo "FAIL $name: no output"; fail=1; }
done <<'CASES'
read|read
read --json|read --json
get|get --field MSH-10 --field PID-3.1 --field OBX[2]-5
get --where|get --field MSH-10 --where MSH-9.2=A08
check|check
stats|stats
CASES
check "get --jobs 3: every message once, in order" \
    "$(seq 1 4000)" "$("$qaxhl7" get --jobs 3 --field MSH-10 big.hl7 | cut -f1)"

# The offset of every message's MSH line, from the whole file.
"$qaxhl7" get --range 0: --field MSH-10 big.hl7 > whole.txt
check "--range 0: is the whole file" 4000 "$(wc -l < whole.txt)"
mapfile -t offsets < <(cut -f1 whole.txt | tr -d @)
first=${offsets[0]}
second=${offsets[1]}

# Cuts: at a message's first byte, one byte after it, one before it, arbitrary.
cuts=("$second" "$((offsets[10] + 1))" "$((offsets[20] - 1))" 1000000 "$((size / 2))" 5555555)
previous=0
: > pieces.txt
for cut in "${cuts[@]}" ""; do
    "$qaxhl7" get --range "$previous:$cut" --field MSH-10 big.hl7 >> pieces.txt
    previous=$cut
done
cmp -s whole.txt pieces.txt || { echo "FAIL ranges: the pieces are not the whole file"; fail=1; }

# The boundary rule, message by message: START <= offset < END.
# range | labels printed
while IFS='|' read -r range labels; do
    out=$("$qaxhl7" get --range "$range" --field MSH-10 big.hl7 2>err.txt); rc=$?
    check "--range $range" "$labels" "$(printf '%s\n' "$out" | cut -f1 | paste -sd ' ')"
    check "--range $range: status" 0 "$rc"
done <<CASES
$first:$second|@$first
$first:$((second + 1))|@$first @$second
0:$((first + 1))|@$first
$((first + 1)):$((second + 1))|@$second
CASES
# The empty range above and one past the file's end hold no message: said, status 1.
for range in "$second:$second" "$((first + 1)):$second" "$size:"; do
    out=$("$qaxhl7" get --range "$range" --field MSH-10 big.hl7 2>err.txt); rc=$?
    check "--range $range: status" 1 "$rc"
    check "--range $range: said" "big.hl7: no message starts in bytes $range" "$(cat err.txt)"
done
for bad in 5:3 x: 1:2:3 -1:5; do
    "$qaxhl7" get --range "$bad" --field MSH-10 big.hl7 >/dev/null 2>&1; rc=$?
    check "--range $bad: usage error" 2 "$rc"
done
exit $fail
