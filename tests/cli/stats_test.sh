#!/usr/bin/env bash
# qaxhl7 stats --fill, --values and --where: fill rates per group, values
# counted per message, the messages selected, and the same counts on one
# thread or several.
. "$(dirname "$0")/common.sh"
export_tool=$2
cd "$work"
tab=$'\t'

# Three A08 and two A01. PID-7 holds "" once (a value); PID-5 is ^^ once (none).
# The A01 fill PID-5.2 twice in one message, and OBX-3 in two OBX of one message.
{
    printf 'MSH|^~\\&|S||||||ADT^A08|1\rPID|1||123||DOE^JOHN||""|M\rPV1|1|I\r'
    printf 'MSH|^~\\&|S||||||ADT^A08|2\rPID|1||124||SMITH\rPV1|1|O\r'
    printf 'MSH|^~\\&|S||||||ADT^A08|3\rPID|1||||^^|||F\rPV1|1|I\r'
    printf 'MSH|^~\\&|S||||||ADT^A01|4\rPID|1||125||ROE^A~^B\rPV1|1|I\rOBX|1|TX|A\rOBX|2|TX|B\r'
    printf 'MSH|^~\\&|S||||||ADT^A01|5\rPID|1||126\rPV1|1\r'
} > f.hl7

# The row of PLACE in group BY, found among the --fill rows of the options.
# options | scope | by | place | filled | messages | percent
while IFS='|' read -r options scope by place filled messages percent; do
    # shellcheck disable=SC2086
    out=$("$qaxhl7" stats --fill $options 2>err.txt); rc=$?
    row=$(printf '%s\n' "$out" | awk -F'\t' -v s="$scope" -v b="$by" -v p="$place" \
        '$1 == s && $3 == b && $4 == p')
    check "stats --fill $options: $by $place" \
        "$scope${tab}fill${tab}$by${tab}$place${tab}$filled${tab}$messages${tab}$percent" "$row"
    check "stats --fill $options: status" 0 "$rc"
    check "stats --fill $options: stderr" "" "$(cat err.txt)"
done <<'CASES'
f.hl7|f.hl7|ADT^A08|PID-3|2|3|66.7
f.hl7|f.hl7|ADT^A08|PID-5|2|3|66.7
f.hl7|f.hl7|ADT^A08|PID-5.1|2|3|66.7
f.hl7|f.hl7|ADT^A08|PID-5.2|1|3|33.3
f.hl7|f.hl7|ADT^A08|PID-6|0|3|0.0
f.hl7|f.hl7|ADT^A08|PID-7|1|3|33.3
f.hl7|f.hl7|ADT^A08|PID-8|2|3|66.7
f.hl7|f.hl7|ADT^A08|MSH-2|3|3|100.0
f.hl7|f.hl7|ADT^A01|PID-5.2|1|2|50.0
f.hl7|f.hl7|ADT^A01|OBX-3|1|2|50.0
f.hl7|f.hl7|ADT^A01|PV1-2|1|2|50.0
--by PV1-2 f.hl7|f.hl7|I|PID-8|2|3|66.7
--by PV1-2 f.hl7|f.hl7||PID-3|1|1|100.0
--by PID-5.2 f.hl7|f.hl7|JOHN|PID-5.1|1|1|100.0
--where MSH-9.2=A08 --where PV1-2=I f.hl7|f.hl7|ADT^A08|PID-8|2|2|100.0
f.hl7 f.hl7|total|ADT^A08|PID-7|2|6|33.3
CASES

# Every field a segment reaches, each before its components; segments as first met.
places=$("$qaxhl7" stats --fill f.hl7 | awk -F'\t' '$3 == "ADT^A01" { print $4 }' | paste -sd ' ')
check "stats --fill: the order of places" "\
MSH-1 MSH-2 MSH-3 MSH-4 MSH-5 MSH-6 MSH-7 MSH-8 MSH-9 MSH-9.1 MSH-9.2 MSH-10 \
PID-1 PID-2 PID-3 PID-4 PID-5 PID-5.1 PID-5.2 PV1-1 PV1-2 OBX-1 OBX-2 OBX-3" "$places"
groups=$("$qaxhl7" stats --fill f.hl7 | cut -f3 | uniq | paste -sd ' ')
check "stats --fill: groups in order" "ADT^A01 ADT^A08" "$groups"

# options | rows (\n between them)
while IFS='|' read -r options rows; do
    # shellcheck disable=SC2086
    out=$("$qaxhl7" stats $options 2>err.txt); rc=$?
    check "stats $options" "$(printf '%b' "$rows")" "$out"
    check "stats $options: status" 0 "$rc"
done <<'CASES'
--values PV1-2 f.hl7|f.hl7\tvalue\tPV1-2\tI\t3\nf.hl7\tvalue\tPV1-2\t(empty)\t1\nf.hl7\tvalue\tPV1-2\tO\t1
--values PV1-2 --top 1 f.hl7|f.hl7\tvalue\tPV1-2\tI\t3\nf.hl7\tvalue\tPV1-2\t(other)\t2
--values PV1-2 --top 3 f.hl7|f.hl7\tvalue\tPV1-2\tI\t3\nf.hl7\tvalue\tPV1-2\t(empty)\t1\nf.hl7\tvalue\tPV1-2\tO\t1
--values PID-5.2 --where MSH-9.2=A01 f.hl7|f.hl7\tvalue\tPID-5.2\t(empty)\t1\nf.hl7\tvalue\tPID-5.2\tA\t1
--values MSH-9 --top 1 f.hl7 f.hl7|f.hl7\tvalue\tMSH-9\tADT^A08\t3\nf.hl7\tvalue\tMSH-9\t(other)\t2\nf.hl7\tvalue\tMSH-9\tADT^A08\t3\nf.hl7\tvalue\tMSH-9\t(other)\t2\ntotal\tvalue\tMSH-9\tADT^A08\t6\ntotal\tvalue\tMSH-9\t(other)\t4
--where PV1-2=O f.hl7|f.hl7\tmessages\t\t1\nf.hl7\ttype\tADT^A08\t1\nf.hl7\tsegment\tMSH\t1\nf.hl7\tsegment\tPID\t1\nf.hl7\tsegment\tPV1\t1\nf.hl7\tfirst\tMSH-7\t\nf.hl7\tlast\tMSH-7\t
CASES

# Nothing selected is no success.
for options in "--where PV1-2=X" "--fill --where PV1-2=X" "--values PV1-2 --where PV1-2=X"; do
    # shellcheck disable=SC2086
    out=$("$qaxhl7" stats $options f.hl7 2>err.txt); rc=$?
    check "stats $options: status" 1 "$rc"
    check "stats $options: said" "qaxhl7: no message meets the --where conditions" "$(cat err.txt)"
    check "stats $options: no rows" "" "$out"
done

for options in "--top 2" "--by PV1-2" "--fill --values PV1-2" "--values PV1-2 --top 0" \
    "--values 5" "--fill --by PID-x" "--values"; do
    # shellcheck disable=SC2086
    "$qaxhl7" stats $options f.hl7 >/dev/null 2>&1; rc=$?
    check "stats $options: usage error" 2 "$rc"
done

# A file cut into ranges read on two threads counts as on one.
"$export_tool" big.hl7 4000
for options in "--fill" "--fill --by PV1-2" "--values PV1-2 --top 2" "--values MSH-10 --top 5"; do
    # shellcheck disable=SC2086
    "$qaxhl7" stats $options --jobs 1 big.hl7 > one.txt 2>&1
    # shellcheck disable=SC2086
    "$qaxhl7" stats $options --jobs 2 big.hl7 > two.txt 2>&1
    cmp -s one.txt two.txt || { echo "FAIL stats $options: --jobs 2 differs from one job"; fail=1; }
    [ -s one.txt ] || { echo "FAIL stats $options: no output"; fail=1; }
done
exit $fail
