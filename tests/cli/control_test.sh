#!/usr/bin/env bash
# qaxhl7 control: output lines, error lines and exit status.
. "$(dirname "$0")/common.sh"
cd "$work"

printf 'MSH|^~\\&|APP|FAC|||20111027143005||ADT^A08|MSG0001|P|2.3\rEVN|A08\r' > one.evt
printf 'BHS|x\r\nBTS|1\r\n' > batch-only.evt
printf 'MSH|^~\\&|APP\r' > no-id.evt
printf 'MSH|^~\\&|||||||ADT^A08|X|P|2.3|abc\r' > bad.evt

out=$("$qaxhl7" control one.evt batch-only.evt no-id.evt 2>err.txt); rc=$?
check "stdout of readable files" "$(printf 'one.evt\tMSG0001\nno-id.evt\t')" "$out"
check "no stderr" "" "$(cat err.txt)"
check "status 0" 0 "$rc"

out=$("$qaxhl7" control missing.evt bad.evt one.evt 2>err.txt); rc=$?
check "stdout after failures" "$(printf 'one.evt\tMSG0001')" "$out"
check "stderr names each failed file" \
    "$(printf '%s\n%s' 'missing.evt: Cannot open file "missing.evt": No such file or directory' \
                       'bad.evt: MSH-13: "abc" is not a number')" "$(cat err.txt)"
check "status 1" 1 "$rc"

"$qaxhl7" control >/dev/null 2>&1; rc=$?
[ "$rc" -ne 0 ] || { echo "FAIL control without a file must fail"; fail=1; }
"$qaxhl7" control --help | grep -q "message control id" || { echo "FAIL control --help"; fail=1; }
"$qaxhl7" --help | grep -q "control" || { echo "FAIL --help lists control"; fail=1; }
exit $fail
