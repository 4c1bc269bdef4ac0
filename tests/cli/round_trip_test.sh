#!/usr/bin/env bash
# qaxhl7 write passes every message on as it was read: each file written holds
# its message's lines byte for byte, in the file's own character set, with CR LF
# line ends; nothing cut, added or dropped. Names taken are never replaced.
# Arguments: the command, then a program that writes a generated export.
. "$(dirname "$0")/common.sh"
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
cd "$work"

# The messages of a file as write should give them back, in UTF-8 for a UTF-16
# file: framing bytes removed, line ends CR LF, empty lines and batch lines left out.
expected() {  # file
    local bom
    bom=$(head -c 2 "$1" | od -An -tx1 | tr -d ' \n')
    if [ "$bom" = fffe ] || [ "$bom" = feff ]; then iconv -f UTF-16 -t UTF-8 "$1"; else cat "$1"; fi |
        perl -0777 -ne 's/^\xEF\xBB\xBF//; s/[\x0B\x1C]//g;
            print map { "$_\r\n" } grep { $_ ne "" && !/^(BHS|BTS|FHS|FTS)\|/ } split /\r\n|\r|\n/, $_'
}
# The files write printed, joined, in UTF-8; each must begin with the input's
# byte-order mark.
written() {  # input folder names-file
    local bom name
    bom=$(head -c 3 "$1" | od -An -tx1 | tr -d ' \n')
    while read -r name; do
        case $bom in
            fffe* | feff*)
                [ "$(head -c 2 "$2/$name" | od -An -tx1 | tr -d ' \n')" = "${bom:0:4}" ] ||
                    { echo "FAIL $1: $name lacks the byte-order mark"; fail=1; }
                iconv -f UTF-16 -t UTF-8 "$2/$name" ;;
            efbbbf)
                [ "$(head -c 3 "$2/$name" | od -An -tx1 | tr -d ' \n')" = efbbbf ] ||
                    { echo "FAIL $1: $name lacks the byte-order mark"; fail=1; }
                tail -c +4 "$2/$name" ;;
            *) cat "$2/$name" ;;
        esac
    done < "$3"
}

# Messages whose header declares other delimiters, escapes of every kind,
# trailing delimiters and empty repetitions.
printf 'MSH$%%~\\&$APP$$$$$$ADT%%A08$D1$P$2.3\rPID$1$$12%%%%%%H~34~~$$A\\S\\B%%C$$$\r' > delimiters.hl7
printf 'MSH^~|\\&^APP^^^^^^ADT~A08^D2^P^2.3\rPID^1^^12~~~H|34||^^A\\R\\B\r' >> delimiters.hl7
printf 'MSH|^~\\&#|APP||||||ADT^A08|D3|P|2.3\rNTE|1||a\\F\\b\\S\\c\\T\\d\\R\\e\\E\\f\\X0D0A\\g\\H\\h\\N\\\r' >> delimiters.hl7
printf 'PID|1||~~7~||^^^|&&|~||\rOBX|1|ST|X||\\\\Zxx\\ open\\\r' >> delimiters.hl7

# A generated export of the site's profile, with its batch header and trailer.
"$2" export.hl7 200

n=0
for input in "$root"/tests/cli/fixtures/*.hl7 "$root"/fuzz/corpus/fuzz_files/* delimiters.hl7 \
    export.hl7; do
    case $(basename "$input") in no-header-first) continue ;; esac
    n=$((n + 1))
    mkdir "out$n"
    "$qaxhl7" write --out "out$n" "$input" > "names$n" 2> "err$n"; rc=$?
    check "$(basename "$input"): status" 0 "$rc"
    check "$(basename "$input"): stderr" "" "$(cat "err$n")"
    expected "$input" > "expected$n"
    written "$input" "out$n" "names$n" > "written$n"
    cmp -s "expected$n" "written$n" || {
        echo "FAIL $(basename "$input"): not written back byte for byte"
        cmp "expected$n" "written$n" | head -3
        fail=1
    }
done

# A name taken gets _1, _2, ...; --replace replaces it; --profile rebuilds the
# message through its class (MSH-10 cut to 20 characters, defaults added).
mkdir taken
printf 'MSH|^~\\&|APP||||||ADT^A08|SAME-ID-0000000000000023|P|2.3\rPID|1\r' > same.hl7
echo old > taken/SAME-ID-0000000000000023.hl7
out=$("$qaxhl7" write --out taken same.hl7 same.hl7); rc=$?
check "names taken" "$(printf '%s\n' SAME-ID-0000000000000023_1.hl7 SAME-ID-0000000000000023_2.hl7)" "$out"
check "names taken: status" 0 "$rc"
check "the file there is kept" old "$(cat taken/SAME-ID-0000000000000023.hl7)"
out=$("$qaxhl7" write --replace --out taken same.hl7)
check "--replace" SAME-ID-0000000000000023.hl7 "$out"
check "--replace: replaced" "$(printf 'MSH|^~\\&|APP||||||ADT^A08|SAME-ID-0000000000000023|P|2.3\r\nPID|1\r\n')" \
    "$(cat taken/SAME-ID-0000000000000023.hl7)"
out=$("$qaxhl7" write --profile --out taken same.hl7)
check "--profile" SAME-ID-000000000000.hl7 "$out"
grep -q '^MSH|^~\\&|APP|.*|SAME-ID-000000000000|' taken/SAME-ID-000000000000.hl7 ||
    { echo "FAIL --profile: the rebuilt message"; fail=1; }
exit $fail
