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
read x.hl7 --jobs 0|2||^--jobs: must be 1 to 256$
get x.hl7 --field MSH-10 --jobs many|2||^--jobs: must be 1 to 256$
read - --range 0:100|2||^--range: standard input cannot be read by byte range$
check - --range :5|2||^--range: standard input
send x.hl7 --port 0|2||--port
send x.hl7 --wait -1|2||--wait
send x.hl7 --timeout -5|2||^--timeout: must be 0 or more$
send x.hl7 --encoding ebcdic|2||^--encoding: one of ascii, latin1, utf8$
get x.hl7 --field MSH-10 --encoding ebcdic|2||^--encoding: not a character set read here
read x.hl7 --encoding utf16le|2||^--encoding: not a character set read here
send x.hl7 --cert c.pem|2||--cert
query --name Q --tag T --port 0|2||--port
query --name Q --tag T --timeout -1|2||--timeout
listen --out . --delay -1|2||--delay
listen --out . --max-frame 0|2||--max-frame
listen --out . --max-connections 0|2||--max-connections
listen --out . --idle-timeout -1|2||^--idle-timeout: must be 0 to 86400$
listen --out . --tls|2||--tls
listen --out . --ack-mode xx|2||^--ack-mode: one of original, enhanced, auto$
listen --out . --ack XX|2||^--ack: one of AA, AE, AR$
CASES
exit $fail
