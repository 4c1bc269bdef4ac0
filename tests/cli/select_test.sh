#!/usr/bin/env bash
# Selection: get --field PLACE[*], --where with =, != and ~, get --json and --csv.
. "$(dirname "$0")/common.sh"
cd "$work"

# 1: PID-3 three repetitions (one escaping the repetition separator), two OBX.
# 2: one repetition. 3: no PID-3. 4: its own delimiters, '#' the repetition
# separator and '~' plain text. 5: Latin-1 by MSH-18.
{
    printf 'MSH|^~\\&|APP||||||ADT^A08|M1|P|2.3\rPID|1||12^^^H~34^^^K~5\\R\\6^^^H||DOE^JO\r'
    printf 'OBX|1|ST|A||a,b "q"\\X0D\\\\X0A\\x\rOBX|2|ST|B||tab\\X09\\back\\E\\\r'
    printf 'MSH|^~\\&|APP||||||ADT^A01|M2|P|2.3\rPID|1||77^^^K||ROE\r'
    printf 'MSH|^~\\&|APP||||||ADT^A01|M3|P|2.3\rPID|1||||POE\r'
    printf 'MSH$%%#\\&$APP$$$$$$ADT%%A08$M4\rPID$1$$78%%%%%%H#90%%%%%%K$$A~B\r'
    printf 'MSH|^~\\&|APP||||||ADT^A08|M5|P|2.3||||||8859/1\rPID|1||||Gagn\xe9^Ren\xe9\r'
} > sel.hl7

# get --field: places ; the columns of messages 1 to 5, '|' between messages
while IFS=';' read -r args expected; do
    # shellcheck disable=SC2086
    out=$("$qaxhl7" get sel.hl7 $args 2>&1 | tr '\n' '|'); rc=$?
    check "get $args" "$expected" "$out"
    check "get $args: status" 0 "$rc"
done <<'CASES'
--field PID-3[*].1;1	12~34~5~6|2	77|3	|4	78#90|5	|
--field PID-3[*];1	12^^^H~34^^^K~5~6^^^H|2	77^^^K|3	|4	78%%%H#90%%%K|5	|
--raw --field PID-3[*].1;1	12~34~5\R\6|2	77|3	|4	78#90|5	|
--field OBX[*]-5 --field OBX[*];1	a,b "q"\r\nx~tab\tback\\	OBX|1|ST|A||a,b "q"\r\nx~OBX|2|ST|B||tab\tback\\|2		|3		|4		|5		|
--field PID[*]-3[*].2 --field PID-5;1	~~	DOE^JO|2		ROE|3		POE|4	#	A~B|5		Gagné^René|
CASES

# --where: conditions ; the messages kept (MSH-10), '|' between them
while IFS=';' read -r condition expected; do
    out=$("$qaxhl7" get sel.hl7 --where "$condition" --field MSH-10 2>/dev/null | cut -f2 | tr '\n' '|'); rc=$?
    check "--where $condition" "$expected" "$out"
done <<'CASES'
PID-3.1=77;M2|
PID-3.1=;M3|M5|
PID-3.1!=12;M2|M3|M4|M5|
PID-3[*].1=34;M1|
PID-3[*].1=5~6;M1|
PID-3[*].1!=34;M2|M3|M4|M5|
PID-3[*].4=;
PID-3[*].4~^K$;M1|M2|M4|
PID-3[*].1~^9;M4|
PID-5~A~B;M4|
PID-5.1~^Gagn.$;M5|
PID-5.1=Gagné;M5|
PID-5.1~(?i)^[dr]oe;M1|M2|
MSH-9.2~08$;M1|M4|M5|
OBX[*]-5~\t;M1|
OBX[*]-5!=;M1|M2|M3|M4|M5|
CASES
"$qaxhl7" get sel.hl7 --where 'PID-3[*].4=' --field MSH-10 > /dev/null 2> err.txt; rc=$?
check "--where selecting none: status" 1 "$rc"
check "--where selecting none: said" "qaxhl7: no message meets the --where conditions" "$(cat err.txt)"

# A condition that does not read is a usage error, named in plain words.
while IFS=';' read -r condition expected; do
    "$qaxhl7" get sel.hl7 --where "$condition" --field MSH-10 > out.txt 2> err.txt; rc=$?
    check "--where '$condition': status" 2 "$rc"
    check "--where '$condition': stdout" "" "$(cat out.txt)"
    grep -qF -- "$expected" err.txt || { echo "FAIL --where '$condition': $(cat err.txt)"; fail=1; }
done <<'CASES'
PID-3.1~(;--where: not a regular expression: missing ): (
PID-3.1!12;is not PLACE=VALUE, PLACE!=VALUE or PLACE~REGEX
PID-3;is not PLACE=VALUE, PLACE!=VALUE or PLACE~REGEX
*=1;"*" is not a place
PID-3[*]x=1;is not a place
CASES
for bad in '*' 'PID[*]' 'PID-3.[*]'; do
    "$qaxhl7" get sel.hl7 --field "$bad" > /dev/null 2>&1; rc=$?
    [ "$bad" = 'PID[*]' ] && want=0 || want=2
    check "get --field '$bad': status" "$want" "$rc"
done

# --json: one object per message, a [*] place an array, strings escaped.
check "get --json" '{"message":"1","MSH-10":"M1","PID-3[*].1":["12","34","5~6"],"OBX[2]-5":"tab\tback\\","OBX-5":"a,b \"q\"\r\nx"}
{"message":"2","MSH-10":"M2","PID-3[*].1":["77"],"OBX[2]-5":"","OBX-5":""}
{"message":"3","MSH-10":"M3","PID-3[*].1":[],"OBX[2]-5":"","OBX-5":""}
{"message":"4","MSH-10":"M4","PID-3[*].1":["78","90"],"OBX[2]-5":"","OBX-5":""}
{"message":"5","MSH-10":"M5","PID-3[*].1":[],"OBX[2]-5":"","OBX-5":""}' \
    "$("$qaxhl7" get sel.hl7 --json --field MSH-10 --field 'PID-3[*].1' --field 'OBX[2]-5' --field OBX-5)"
check "get --json --raw" '{"message":"sel.hl7:1","PID-3[*].1":["12","34","5\\R\\6"]}' \
    "$("$qaxhl7" get sel.hl7 - --json --raw --where MSH-10=M1 --field 'PID-3[*].1' < /dev/null 2>/dev/null)"

# --csv: a header record, CR LF ends, quoted values with their quotes doubled.
"$qaxhl7" get sel.hl7 --csv --where MSH-9.2=A08 --field MSH-10 --field OBX-5 --field 'PID-3[*].1' > out.csv
printf 'message,MSH-10,OBX-5,PID-3[*].1\r\n1,M1,"a,b ""q""\r\nx",12~34~5~6\r\n4,M4,,78#90\r\n5,M5,,\r\n' > want.csv
cmp -s want.csv out.csv || { printf 'FAIL get --csv\n%s\n' "$(od -c out.csv | head -20)"; fail=1; }

"$qaxhl7" get sel.hl7 --json --csv --field MSH-10 > out.txt 2>&1; rc=$?
check "get --json --csv: status" 2 "$rc"
exit $fail
