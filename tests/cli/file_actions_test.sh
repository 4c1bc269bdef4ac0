#!/usr/bin/env bash
# qaxhl7 order, order2, rename, classer: output lines, files moved and exit status.
. "$(dirname "$0")/common.sh"
msh() { printf 'MSH|^~\\&|APP|FAC|||20111027143005||ADT^A08|%s|P|2.3\r' "$1"; }
arrow='          -->       '

dir=$work/dir
mkdir -p "$dir/Lu/ABCDEFGHI"
msh 10 > "$dir/ten.EVT"
msh 9 > "$dir/nine.evt"
msh X > "$dir/XABCDEFGH.EVT"
echo taken > "$dir/ABCDEFGH.EVT"
echo notes > "$dir/notes.txt"
echo one > "$dir/Lu/ABCDEFGHIJK.EVT"
echo new > "$dir/Lu/ABCDEFGHIXY.EVT"
echo old > "$dir/Lu/ABCDEFGHI/ABCDEFGHIXY.EVT"

out=$("$qaxhl7" order "$dir" 2>"$work/err"); rc=$?
check "order lists the event files" "$(printf '%s\n' ABCDEFGH.EVT XABCDEFGH.EVT nine.evt ten.EVT)" \
    "$(printf '%s\n' "$out" | LC_ALL=C sort)"
check "order status" 0 "$rc"
check "order stderr" "" "$(cat "$work/err")"

out=$("$qaxhl7" order2 "$dir" 2>"$work/err"); rc=$?
# ABCDEFGH.EVT holds no message: it gets the time, which sorts before "9" and "X".
check "order2 line count" 4 "$(printf '%s\n' "$out" | wc -l)"
check "order2 first" "ten.EVT${arrow}10" "$(printf '%s\n' "$out" | sed -n 1p)"
printf '%s\n' "$out" | sed -n 2p | grep -Eq "^ABCDEFGH\.EVT${arrow}[0-9]{17}$" ||
    { echo "FAIL order2 timestamp line: $(printf '%s\n' "$out" | sed -n 2p)"; fail=1; }
check "order2 rest" "$(printf '%s\n' "nine.evt${arrow}9" "XABCDEFGH.EVT${arrow}X")" \
    "$(printf '%s\n' "$out" | sed -n 3,4p)"
check "order2 status" 0 "$rc"

# rename: the only long name's short form is taken, so nothing moves.
out=$("$qaxhl7" rename "$dir" 2>"$work/err"); rc=$?
check "rename with the short name taken" "" "$out"
check "rename says why" "rename: XABCDEFGH.EVT left in place: ABCDEFGH.EVT already exists" \
    "$(cat "$work/err")"
check "rename status" 0 "$rc"
check "existing file kept" taken "$(cat "$dir/ABCDEFGH.EVT")"
rm "$dir/ABCDEFGH.EVT"
out=$("$qaxhl7" rename "$dir")
check "rename prints the move" "XABCDEFGH.EVT -> ABCDEFGH.EVT" "$out"

out=$(cd "$dir" && "$qaxhl7" classer 2>"$work/err"); rc=$?
check "classer in the current folder" "Lu/ABCDEFGHIJK.EVT -> Lu/ABCDEFGHI/ABCDEFGHIJK.EVT" "$out"
check "classer says why" \
    "classer: Lu/ABCDEFGHIXY.EVT left in place: Lu/ABCDEFGHI/ABCDEFGHIXY.EVT already exists" \
    "$(cat "$work/err")"
check "classer status" 0 "$rc"
check "same name in the group: kept" "new old" \
    "$(cat "$dir/Lu/ABCDEFGHIXY.EVT" "$dir/Lu/ABCDEFGHI/ABCDEFGHIXY.EVT" | tr '\n' ' ' | sed 's/ $//')"

# A plain file where the group folder should be: a system error.
mkdir -p "$work/blocked/Lu"
echo plain > "$work/blocked/Lu/ZZZZZZZZZ"
echo evt > "$work/blocked/Lu/ZZZZZZZZZ1.EVT"
out=$("$qaxhl7" classer "$work/blocked" 2>"$work/err"); rc=$?
check "classer blocked: stdout" "" "$out"
check "classer blocked: stderr" \
    "classer: Lu/ZZZZZZZZZ1.EVT left in place: cannot move it to Lu/ZZZZZZZZZ/ZZZZZZZZZ1.EVT: Not a directory" \
    "$(cat "$work/err")"
check "classer blocked: status" 1 "$rc"
check "classer blocked: file kept" evt "$(cat "$work/blocked/Lu/ZZZZZZZZZ1.EVT")"

# An event file whose first nine characters are its whole name: its group's name
# is its own, taken, as a name already taken is.
mkdir -p "$work/short/Lu"
echo evt > "$work/short/Lu/SHORT.EVT"
out=$("$qaxhl7" classer "$work/short" 2>"$work/err"); rc=$?
check "classer short name: stdout" "" "$out"
check "classer short name: stderr" \
    "classer: Lu/SHORT.EVT left in place: Lu/SHORT.EVT already exists" "$(cat "$work/err")"
check "classer short name: status" 0 "$rc"
check "classer short name: file kept" evt "$(cat "$work/short/Lu/SHORT.EVT")"

mkdir "$work/nolu"
out=$("$qaxhl7" classer "$work/nolu"); rc=$?
check "classer without Lu" "" "$out$(ls "$work/nolu")"
check "classer without Lu status" 0 "$rc"

for command in order order2 rename classer; do
    out=$("$qaxhl7" "$command" "$work/missing" 2>"$work/err"); rc=$?
    check "$command on a missing folder: status" 1 "$rc"
    check "$command on a missing folder: stdout" "" "$out"
    grep -q "missing" "$work/err" || { echo "FAIL $command: no error text"; fail=1; }
    "$qaxhl7" "$command" "$dir/notes.txt" >/dev/null 2>&1 && { echo "FAIL $command on a file"; fail=1; }
    "$qaxhl7" --help | grep -q "^  $command " || { echo "FAIL --help lists $command"; fail=1; }
done
exit $fail
