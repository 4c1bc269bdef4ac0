#!/usr/bin/env bash
# qaxhl7 survey: the table and the tree over several files, errors and exit status.
. "$(dirname "$0")/common.sh"
cd "$work"

# PID-5 is cut in one file and whole in the other; PID-11 has repetitions of
# components; the OBX is keyed by its value type; a trailing "|" adds nothing.
printf 'MSH|^~\\&|AP||||||ADT^A08\rPID|1||||ABC^DE||||||12345\rOBX|1|CE|ARO^x||V1~V22|\r' > a.hl7
printf 'MSH|^~\\&|APPL\r\nPID|22||||ABCDE||||||1^2~3^456\r\n' > b.hl7

out=$("$qaxhl7" survey a.hl7 b.hl7 2>err.txt); rc=$?
check "table" "\
SEGMENT   PIECE        LENGTH
MSH       MSH-2[1].1   0
MSH       MSH-2[2]     2
MSH       MSH-3        4
MSH       MSH-4        0
MSH       MSH-5        0
MSH       MSH-6        0
MSH       MSH-7        0
MSH       MSH-8        0
MSH       MSH-9.1      3
MSH       MSH-9.2      3
PID       PID-1        2
PID       PID-2        0
PID       PID-3        0
PID       PID-4        0
PID       PID-5.1      3
PID       PID-5.2      2
PID       PID-5        5
PID       PID-6        0
PID       PID-7        0
PID       PID-8        0
PID       PID-9        0
PID       PID-10       0
PID       PID-11       5
PID       PID-11[1].1  1
PID       PID-11[1].2  1
PID       PID-11[2].1  1
PID       PID-11[2].2  3
OBX(ARO)  OBX-1        1
OBX(ARO)  OBX-2        2
OBX(ARO)  OBX-3.1      3
OBX(ARO)  OBX-3.2      1
OBX(ARO)  OBX-4        0
OBX(ARO)  OBX-5[1]     2
OBX(ARO)  OBX-5[2]     3" "$out"
check "table: stderr" "" "$(cat err.txt)"
check "table: status" 0 "$rc"

printf 'MSH|^~\\&|AP\rPID|1|a^bc~d\r' > tree.hl7
out=$("$qaxhl7" survey --tree tree.hl7 missing.hl7 2>err.txt); rc=$?
check "tree" "$(printf '%s\n' MSH '  1 -- |' '    1 -- ~' '      1 -- ^' '        0' \
    '    2 -- ~' '      2' '  2 -- |' '    2' PID '  1 -- |' '    1' '  2 -- |' '    1 -- ~' \
    '      1 -- ^' '        1' '      2 -- ^' '        2' '    2 -- ~' '      1')" "$out"
check "a missing file is named" \
    'missing.hl7: Cannot open file "missing.hl7": No such file or directory' "$(cat err.txt)"
check "status with a missing file" 1 "$rc"
exit $fail
