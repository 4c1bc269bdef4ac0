#!/usr/bin/env bash
# Conventions of the whole command: help, version, unknown names and exit
# status of usage errors.
. "$(dirname "$0")/common.sh"
cd "$work"

# arguments | status | stdout pattern (grep -E, "" for empty) | stderr pattern
while IFS='|' read -r args status out err; do
    # shellcheck disable=SC2086
    "$qaxhl7" $args >out.txt 2>err.txt; rc=$?
    [ "$rc" = "$status" ] || { echo "FAIL '$args': status $rc, expected $status"; fail=1; }
    for stream in out err; do
        pattern=${!stream}
        if [ -z "$pattern" ]; then
            [ ! -s "$stream.txt" ] || { echo "FAIL '$args': $stream not empty: $(cat "$stream.txt")"; fail=1; }
        else
            grep -Eq -e "$pattern" "$stream.txt" || { echo "FAIL '$args': $stream lacks /$pattern/: $(cat "$stream.txt")"; fail=1; }
        fi
    done
done <<'CASES'
|0|^Usage: qaxhl7|
--help|0|^Usage: qaxhl7|
--version|0|^qaxhl7 [0-9]+\.[0-9]+\.[0-9]+$|
frobnicate x|2||unknown command 'frobnicate'
--frobnicate|2||unknown option '--frobnicate'
control|2||FILE is required
control --frobnicate x.hl7|2||--frobnicate
order a b|2||b
show --help|0|^Usage: .*show|
CASES
exit $fail
