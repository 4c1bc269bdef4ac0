#!/usr/bin/env bash
# The character set of each message, by one rule (byte-order mark, MSH-18, the
# bytes themselves, else Windows-1252; --encoding over all), as get, show,
# read --json and send read it; send's bytes are those a listener keeps.
. "$(dirname "$0")/common.sh"
cd "$work"
listener=
trap '[ -n "$listener" ] && kill -KILL "$listener" 2>/dev/null; rm -rf "$work"' EXIT

message() {  # MSH-10 MSH-18 PID-5.1-bytes
    printf 'MSH|^~\\&|APP|FAC|||20240315143005||ADT^A08|%s|P|2.3||||||%s\rEVN|A08\rPID|1||1||%b^Jo\r' \
        "$1" "$2" "$3"
}

mkdir kept
"$qaxhl7" listen --port 0 --out kept >listen.log 2>listen.err &
listener=$!
port=
for _ in $(seq 100); do
    port=$(head -n 1 listen.log)
    [ -n "$port" ] && break
    sleep 0.05
done
[ -n "$port" ] || { echo "FAIL the listener did not print its port"; exit 1; }

# tag | MSH-18 | PID-5.1 as written | reading option | text (UTF-8) | as listed
sent=0
while IFS='|' read -r tag declared written option text listed; do
    text=$(printf '%b' "$text")
    listed=${listed:-$text}
    { [ "$tag" = bom ] && printf '\xef\xbb\xbf'; message "$tag" "$declared" "$written"; } >"$tag.hl7"
    # shellcheck disable=SC2086
    check "get $tag" "$(printf '1\t%s' "$listed")" \
        "$("$qaxhl7" get "$tag.hl7" --field PID-5.1 $option 2>&1)"
    # shellcheck disable=SC2086
    check "show $tag" "$listed" \
        "$("$qaxhl7" show "$tag.hl7" $option 2>&1 | awk '$1 == "PID-5.1" { print $NF }')"
    if [ "$text" = "$listed" ]; then
        # shellcheck disable=SC2086
        "$qaxhl7" read --json "$tag.hl7" $option | grep -qF "\"$text\"" ||
            { echo "FAIL read --json $tag: no \"$text\""; fail=1; }
    fi
    # send reads by the rule alone: its own --encoding is the set on the wire.
    [ -n "$option" ] && continue
    timeout 20 "$qaxhl7" send "$tag.hl7" --port "$port" --wait 0 --ack-dir acks >/dev/null 2>&1
    timeout 20 "$qaxhl7" send "$tag.hl7" --port "$port" --wait 0 --ack-dir acks \
        --encoding utf8 >/dev/null 2>&1
    sent=$((sent + 2))
done <<'CASES'
bom||M\xc3\xbcller||Müller|
unicode|UNICODE UTF-8|M\xc3\xbcller||Müller|
utf-8|UTF-8|M\xc3\xbcller||Müller|
utf8|UTF8|M\xc3\xbcller||Müller|
lower|unicode utf-8|M\xc3\xbcller||Müller|
ascii|ASCII|M\xfcller||Müller|
l1|8859/1|M\xfcller||Müller|
iso|ISO-8859-1|M\xfcller||Müller|
l2|8859/2|\xb1||ą|
cyrillic|8859/5|\xb4\xd6\xde\xdd||Джон|
l15|8859/15|\xa4||€|
undeclared||\xd0\x94\xd0\xb6\xd0\xbe\xd0\xbd||Джон|
cp1252||M\xfcller\x80||Müller€|
c1||A\x81B||A\xc2\x81B|A\x81B
over|8859/1|M\xc3\xbcller|--encoding utf8|Müller|
over2||\xb1|--encoding iso8859-2|ą|
CASES

# Every message kept: TAG.hl7 as sent in its own set, TAG_1.hl7 in UTF-8.
for _ in $(seq 100); do
    [ "$(tail -n +2 listen.log | wc -l)" -ge "$sent" ] && break
    sleep 0.1
done
kill -TERM "$listener"
wait "$listener"
listener=
kept() {  # file PID-5.1-bytes
    local expected
    expected=$(printf 'PID|1||1||%b^Jo\r' "$2")
    LC_ALL=C grep -qF -- "$expected" "kept/$1" ||
        { echo "FAIL send: kept/$1 lacks $(printf %q "$expected")"; fail=1; }
}
while IFS='|' read -r tag own utf8; do
    kept "$tag.hl7" "$own"
    kept "${tag}_1.hl7" "$utf8"
done <<'CASES'
bom|M\xc3\xbcller|M\xc3\xbcller
unicode|M\xc3\xbcller|M\xc3\xbcller
utf-8|M\xc3\xbcller|M\xc3\xbcller
utf8|M\xc3\xbcller|M\xc3\xbcller
lower|M\xc3\xbcller|M\xc3\xbcller
ascii|M\xfcller|M\xc3\xbcller
l1|M\xfcller|M\xc3\xbcller
iso|M\xfcller|M\xc3\xbcller
l2|\xb1|\xc4\x85
cyrillic|\xb4\xd6\xde\xdd|\xd0\x94\xd0\xb6\xd0\xbe\xd0\xbd
l15|\xa4|\xe2\x82\xac
undeclared|\xd0\x94\xd0\xb6\xd0\xbe\xd0\xbd|\xd0\x94\xd0\xb6\xd0\xbe\xd0\xbd
cp1252|M\xfcller\x80|M\xc3\xbcller\xe2\x82\xac
c1|A\x81B|A\xc2\x81B
CASES
# A message in UTF-8 goes out once encoded, as long as it was read.
check "send: UTF-8 byte for byte" "$(message unicode 'UNICODE UTF-8' 'M\xc3\xbcller' | wc -c)" \
    "$(LC_ALL=C tr -d '\n' <kept/unicode_1.hl7 | wc -c)"
exit $fail
