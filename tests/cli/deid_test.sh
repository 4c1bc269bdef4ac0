#!/usr/bin/env bash
# qaxhl7 deid: files written again with identifying values rewritten, every
# other byte kept, never in place of a file.
. "$(dirname "$0")/common.sh"
export_tool=$2
cd "$work"
"$export_tool" export.hl7 60
printf 'site key' > site.key

"$qaxhl7" deid --key-file site.key --out clean --verify export.hl7 2>err.txt; rc=$?
check "deid --out --verify: status" 0 "$rc"
grep -q '^  PID\[\*\]-5\[\*\]\.1 name	60$' err.txt || { echo "FAIL deid: summary per rule"; cat err.txt; fail=1; }
# Every byte outside the rewritten values is kept: the batch lines, the line
# ends, the number of lines and of delimiters on each.
check "deid: batch lines kept" "$(grep -a '^B[HT]S' export.hl7)" "$(grep -a '^B[HT]S' clean/export.hl7)"
check "deid: line ends kept" "$(grep -c $'\r$' export.hl7)" "$(grep -c $'\r$' clean/export.hl7)"
check "deid: delimiters per line kept" "$(tr -dc '|^~&\r\n' < export.hl7 | md5sum)" \
    "$(tr -dc '|^~&\r\n' < clean/export.hl7 | md5sum)"
check "deid: the patient's name is gone" 0 "$(grep -ac 'Gagn' clean/export.hl7)"

# MLLP framing around each message is kept too.
printf '\x0bMSH|^~\\&|A||||20240101||ADT^A08|C1|P|2.3\rPID|1||123456^^^H||DOE^JOHN\r\x1c\r' > framed.hl7
printf '\x0bMSH|^~\\&|A||||20240101||ADT^A08|C2|P|2.3\rPID|1||654321^^^H||ROE^RITA\r\x1c\r' >> framed.hl7
"$qaxhl7" deid --key-file site.key --stdout --verify framed.hl7 > framed.out 2>err.txt; rc=$?
check "deid of framed messages: status" 0 "$rc"
check "deid of framed messages: framing and line ends kept" "$(tr -dc '\013\034\r|^' < framed.hl7)" \
    "$(tr -dc '\013\034\r|^' < framed.out)"
grep -q 'written without them' err.txt && { echo "FAIL deid of framed messages: said unframed"; fail=1; }

# The same key, the same output; standard output gives what --out wrote.
"$qaxhl7" deid --key-file site.key --stdout export.hl7 > stdout.hl7 2>/dev/null
cmp -s stdout.hl7 clean/export.hl7 || { echo "FAIL deid --stdout: not the bytes of --out"; fail=1; }
# More messages than are rewritten at once: several threads write the bytes
# one thread writes.
"$export_tool" many.hl7 700
"$qaxhl7" deid --jobs 1 --key-file site.key --stdout many.hl7 > jobs-1.hl7 2>jobs-1.txt
"$qaxhl7" deid --jobs 3 --key-file site.key --stdout many.hl7 > jobs-3.hl7 2>jobs-3.txt
cmp -s jobs-1.hl7 jobs-3.hl7 || { echo "FAIL deid --jobs 3: not the bytes of --jobs 1"; fail=1; }
check "deid --jobs 3: the summary of --jobs 1" "$(cat jobs-1.txt)" "$(cat jobs-3.txt)"
# Without a key, a random one, said so.
"$qaxhl7" deid --stdout export.hl7 > random.hl7 2>err.txt
grep -q 'random key' err.txt || { echo "FAIL deid without a key: not said"; fail=1; }
cmp -s random.hl7 stdout.hl7 && { echo "FAIL deid without a key: the site key's output"; fail=1; }

# A file of that name is never replaced.
cp export.hl7 kept.hl7
printf 'already here' > clean/kept.hl7
"$qaxhl7" deid --key-file site.key --out clean kept.hl7 export.hl7 2>err.txt; rc=$?
check "deid over an existing file: status" 1 "$rc"
check "deid over an existing file: left as it was" "already here" "$(cat clean/kept.hl7)"
grep -q 'clean/kept.hl7: a file of that name exists' err.txt || { echo "FAIL deid: exists not said"; cat err.txt; fail=1; }
check "deid over an existing file: no temporary file left" "export.hl7 kept.hl7" "$(ls -A clean | tr '\n' ' ' | sed 's/ $//')"

# A rules file that keeps a place the default rules rewrite fails --verify,
# naming the place; the summary still says what was changed.
printf '# keep the names\nPID-5 keep\n' > keep.rules
"$qaxhl7" deid --key-file site.key --rules keep.rules --stdout --verify export.hl7 >/dev/null 2>err.txt; rc=$?
check "deid --verify with PID-5 kept: status" 1 "$rc"
grep -q '^standard output: message 1: the value at PID-5.1 of the input stands in the output$' err.txt ||
    { echo "FAIL deid --verify: place not named"; cat err.txt; fail=1; }
mkdir kept
"$qaxhl7" deid --key-file site.key --rules keep.rules --out kept --verify export.hl7 2>err.txt; rc=$?
check "deid --out --verify with PID-5 kept: status" 1 "$rc"
check "deid --out --verify: every message named" 60 "$(grep -c 'PID-5.1 of the input stands' err.txt)"

# Usage errors and bad input.
while IFS=';' read -r name args; do
    # shellcheck disable=SC2086
    "$qaxhl7" deid $args >/dev/null 2>err.txt; rc=$?
    check "deid $name: status" 2 "$rc"
    [ -s err.txt ] || { echo "FAIL deid $name: nothing said"; fail=1; }
done <<'CASES'
without --out or --stdout;export.hl7
with both;--out o --stdout export.hl7
standard input;--stdout -
an empty key file;--key-file empty.key --stdout export.hl7
a missing key file;--key-file missing.key --stdout export.hl7
a bad rule;--rules bad.rules --stdout export.hl7
no rules at all;--no-default-rules --stdout export.hl7
CASES
: > empty.key
printf 'PID-5 keep\nPID-3 blur\n' > bad.rules
"$qaxhl7" deid --rules bad.rules --stdout export.hl7 >/dev/null 2>err.txt
grep -q 'bad.rules, line 2: unknown action' err.txt || { echo "FAIL deid: bad rule line not named"; cat err.txt; fail=1; }
: > empty.hl7
"$qaxhl7" deid --key-file site.key --stdout empty.hl7 >/dev/null 2>err.txt; rc=$?
check "deid of an empty file: status" 1 "$rc"
grep -q '^empty.hl7: no message' err.txt || { echo "FAIL deid of an empty file: not said"; fail=1; }
exit $fail
