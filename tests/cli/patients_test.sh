#!/usr/bin/env bash
# qaxhl7 patients: the identifiers kept, errors and exit status.
. "$(dirname "$0")/common.sh"
cd "$work"

# Only the first message counts; PID-3 comes before the PID-4 repetitions. A
# patient segment that cannot be read gives nothing.
printf 'BHS|1\rMSH|^~\\&|T\rPID|1||P1^^^^MR^0001|A1^^^^^0001~A2^^^^^0002~A3^^^^^0001\r' > batch.hl7
printf 'MSH|^~\\&|T\rPID|1||P2^^^^^0001\rBTS|2\r' >> batch.hl7
printf 'MSH|^~\\&|T\rPID|1||P3^^^^^0001|A4^x\r' > bad.hl7
printf 'MSH|^~\\&|T\rPID|1||P9^^^^^0001\r' > other.hl7

# establishment | files | stdout (\n between lines) | stderr | status
while IFS='|' read -r establishment files out err status; do
    # shellcheck disable=SC2086
    actual=$("$qaxhl7" patients --establishment "$establishment" $files 2>err.txt); rc=$?
    check "$establishment $files: stdout" "$(printf '%b' "$out")" "$actual"
    check "$establishment $files: stderr" "$(printf '%b' "$err")" "$(cat err.txt)"
    check "$establishment $files: status" "$status" "$rc"
done <<'CASES'
0001|batch.hl7|P1\nA1\nA3||0
0002|batch.hl7|A2||0
0003|batch.hl7||batch.hl7: no patient identifier of establishment "0003" in its first message|1
0002|batch.hl7 other.hl7|batch.hl7\tA2|other.hl7: no patient identifier of establishment "0002" in its first message|0
0001|batch.hl7 bad.hl7 missing.hl7|batch.hl7\tP1\nbatch.hl7\tA1\nbatch.hl7\tA3|bad.hl7: PID-4.2: "x" is not a number\nmissing.hl7: Cannot open file "missing.hl7": No such file or directory|1
CASES

"$qaxhl7" patients batch.hl7 >/dev/null 2>&1; rc=$?
check "establishment required: usage error" 2 "$rc"
exit $fail
