#!/usr/bin/env bash
# qaxhl7 get, check and stats: values by place, what the site's classes would
# change, and counts.
. "$(dirname "$0")/common.sh"
export_tool=$2
fixtures=$(cd "$(dirname "$0")/fixtures" && pwd)
cd "$work"
tab=$'\t'

# ---------------------------------------------------------------- get
printf 'MSH|^~\\&|APP||||||ADT^A08|G1|P|2.3\rPID|1||12^^^H~34^^^K||DOE\\S\\JR^JO\\T\\E\\E\\\\X09\\X||||||||||||||||||||x\\X0D\\y\rOBX|1|ST|A||v1\rOBX|2|ST|B||v2\r' > get.hl7
printf 'MSH$%%~\\&$APP$$$$$$ADT%%A01$G2\rPID$1$$56%%%%%%H\r' >> get.hl7
# places ; decoded columns of message 1 ; of message 2
while IFS=';' read -r places one two; do
    args=()
    for place in $places; do args+=(--field "$place"); done
    out=$("$qaxhl7" get get.hl7 "${args[@]}" 2>err.txt); rc=$?
    check "get $places" "$(printf '1\t%s\n2\t%s' "$one" "$two")" "$out"
    check "get $places: status" 0 "$rc"
done <<'CASES'
MSH-10 PID-3.1 PID-3[2].1;G1	12	34;G2	56	
PID-5 PID-5.1;DOE^JR^JO&E\\\tX	DOE^JR;	
OBX-5 OBX[2]-5 OBX[3]-5 ZZZ-1;v1	v2		;			
MSH-1 MSH-2 MSH-9.2;|	^~\\&	A08;$	%~\\&	A01
PID-25 PID-26;x\ry	;	
CASES
check "get --raw" "$(printf '1\tDOE\\S\\JR^JO\\T\\E\\E\\\\X09\\X\n2\t')" \
    "$("$qaxhl7" get --raw --field PID-5 get.hl7)"
check "get: several files and standard input, --where after a file" \
    "$(printf '%s\n' "get.hl7:2${tab}G2" "-:1${tab}G3")" \
    "$(printf 'MSH$%%~\\&$APP$$$$$$ADT%%A01$G3\r' |
        "$qaxhl7" get get.hl7 --where MSH-9.2=A01 --field MSH-10 - 2>&1)"
for bad in PID-0 'PID-3[0]' PID5 '1ID-3' 'PID-3.'; do
    "$qaxhl7" get --field "$bad" get.hl7 >/dev/null 2>err.txt; rc=$?
    check "get --field '$bad': usage error" 2 "$rc"
done

# ---------------------------------------------------------------- check
# A message the classes wrote from plain values is within the profile: nothing
# to say, status 0; the message they read it from lacked the values they add.
printf 'MSH|^~\\&|APP||||20240101||ADT^A08|M1|P|2.3\rEVN|A08\rPID|1||123||DOE^JOHN\rPV1|1|I\r' > plain.hl7
mkdir rebuilt
"$qaxhl7" write --profile --out rebuilt plain.hl7 > /dev/null
out=$("$qaxhl7" check rebuilt/M1.hl7 2>&1); rc=$?
check "check: a message the classes wrote" "" "$out"
check "check: a message the classes wrote: status" 0 "$rc"
"$qaxhl7" check plain.hl7 > out.txt; rc=$?
check "check: the message they read: status" 1 "$rc"
check "check: the message they read: MSH-5 added" "plain.hl7:1${tab}MSH-5${tab}added${tab}PLOMEX" \
    "$(grep MSH-5 out.txt)"

# The generated export: what the profile cuts and drops, message by message.
"$export_tool" export.hl7 100
out=$("$qaxhl7" check export.hl7 2>err.txt); rc=$?
check "check export: status" 1 "$rc"
check "check export: stderr" "" "$(cat err.txt)"
for kind in cut dropped; do
    printf '%s\n' "$out" | cut -f3 | grep -qx "$kind" || { echo "FAIL check export: no $kind"; fail=1; }
done
printf '%s\n' "$out" | grep -qv "^export\.hl7:[0-9]*${tab}[A-Z][A-Z0-9]*\(\[[0-9]*\]\)\?\(-[0-9][][0-9.]*\)\?${tab}[a-z]*${tab}" &&
    { echo "FAIL check export: a line not FILE:N<TAB>PLACE...: $(printf '%s\n' "$out" | grep -v "^export" | head -1)"; fail=1; }
# Every message of the export names a finding; the same as JSON.
check "check export: every message" 100 "$(printf '%s\n' "$out" | cut -f1 | sort -u | wc -l)"
check "check export: JSON, one object per finding" "$(printf '%s\n' "$out" | wc -l)" \
    "$("$qaxhl7" check --json export.hl7 | grep -c '^{"file":"export.hl7","message":[0-9]*,"offset":[0-9]*,"place":"[^"]*","kind":"[a-z]*","detail":.*}$')"

# A small message: a cut, a repetition of a segment and a segment dropped, a
# number that does not convert, values the header class adds.
printf 'MSH|^~\\&|APP||||||ADT^A08|MSG-0000000000000000023|P|2.3\rEVN|A08\rPID|1||1||||||||||^^^^^^4042808~\rZZZ|x\rPID|2\r' > small.hl7
"$qaxhl7" check small.hl7 > out.txt; rc=$?
check "check small.hl7: status" 1 "$rc"
while IFS= read -r line; do
    grep -qxF "$line" out.txt || { printf 'FAIL check small.hl7: no line %q\n%s\n' "$line" "$(cat out.txt)"; fail=1; }
done <<'LINES'
small.hl7:1	MSH-10	cut	length 23, width 20
small.hl7:1	MSH-18	added	ASCII
small.hl7:1	PID[2]	dropped	the class carries 1 PID: this line is read over another
small.hl7:1	PID-13.7	unreadable	"4042808~" is not a number; the reading of the line stops
small.hl7:1	ZZZ	dropped	segment not carried by the class
LINES
# A file that holds no message says so: never a silent 0.
: > empty.hl7
"$qaxhl7" check empty.hl7 > out.txt 2> err.txt; rc=$?
check "check empty.hl7: stdout" "" "$(cat out.txt)"
grep -q '^empty.hl7: no message' err.txt || { echo "FAIL check empty.hl7: $(cat err.txt)"; fail=1; }
# The status tells a change from trouble, as diff's does: trouble wins.
while IFS='|' read -r args status; do
    # shellcheck disable=SC2086
    "$qaxhl7" check $args > /dev/null 2>&1; rc=$?
    check "check $args: status" "$status" "$rc"
done <<'CASES'
rebuilt/M1.hl7|0
small.hl7|1
rebuilt/M1.hl7 small.hl7|1
empty.hl7|2
small.hl7 empty.hl7|2
small.hl7 absent.hl7|2
small.hl7 --where MSH-10=none|2
small.hl7 --summary --json|2
CASES

# --summary: counts by place (without its segment's occurrence) and kind, the
# most frequent first, and a total.
cat small.hl7 small.hl7 > twice.hl7
printf 'MSH|^~\\&|APP||||||ADT^A08|M2|P|2.3\rEVN|A08\rPID|1\rZZZ|1\rZZZ|2\r' >> twice.hl7
out=$("$qaxhl7" check --summary twice.hl7); rc=$?
check "check --summary: status" 1 "$rc"
check "check --summary: ZZZ and ZZZ[2] counted as one place" "ZZZ${tab}dropped${tab}4" \
    "$(printf '%s\n' "$out" | grep "^ZZZ$tab")"
check "check --summary: the total is the number of findings" \
    "total${tab}${tab}$("$qaxhl7" check twice.hl7 | wc -l)" "$(printf '%s\n' "$out" | tail -1)"
check "check --summary: most frequent first" \
    "$(printf '%s\n' "$out" | sed '$d' | cut -f3 | sort -rn)" "$(printf '%s\n' "$out" | sed '$d' | cut -f3)"

# ---------------------------------------------------------------- stats
printf 'MSH|^~\\&|||||20240102||ADT^A08|1\rPID|1\rOBX|1\rOBX|2\r' > s1.hl7
printf 'MSH|^~\\&|||||20231231||ADT^A01|2\rPID|1\rMSH|^~\\&|||||||ADT^A08|3\r' > s2.hl7
out=$("$qaxhl7" stats s1.hl7 s2.hl7 empty-or-missing.hl7 2>err.txt); rc=$?
check "stats" "\
s1.hl7	messages		1
s1.hl7	type	ADT^A08	1
s1.hl7	segment	OBX	2
s1.hl7	segment	MSH	1
s1.hl7	segment	PID	1
s1.hl7	first	MSH-7	20240102
s1.hl7	last	MSH-7	20240102
s2.hl7	messages		2
s2.hl7	type	ADT^A01	1
s2.hl7	type	ADT^A08	1
s2.hl7	segment	MSH	2
s2.hl7	segment	PID	1
s2.hl7	first	MSH-7	20231231
s2.hl7	last	MSH-7	20231231
total	messages		3
total	type	ADT^A08	2
total	type	ADT^A01	1
total	segment	MSH	3
total	segment	OBX	2
total	segment	PID	2
total	first	MSH-7	20231231
total	last	MSH-7	20240102" "$out"
check "stats: the missing file" 'empty-or-missing.hl7: Cannot open file "empty-or-missing.hl7": No such file or directory' \
    "$(cat err.txt)"
check "stats: status" 1 "$rc"
exit $fail
