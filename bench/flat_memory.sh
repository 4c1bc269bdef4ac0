#!/bin/sh
# Peak resident memory of the streaming reader on an export file of about 1 GB,
# then of read, survey and patients on a 50 MB file of one MSH line and 25
# million 2-byte lines (one message: memory must follow its size, not its lines).
# Usage: bench/flat_memory.sh [BUILD_DIR] [FILE]   (a Release build with benchmarks)
set -eu
build=${1:-build/rel}
file=${2:-${TMPDIR:-/tmp}/qaxhl7-flat-memory.hl7}
short=${file%.hl7}-short-lines.hl7
program="$build/bench/qaxhl7_stream_read"
trap 'rm -f "$file" "$short"' EXIT
"$program" write "$file" 650000
/usr/bin/time -v "$program" read "$file" 2>&1 |
  grep -E '^read |Maximum resident set size|Elapsed \(wall clock\)'
rm -f "$file"

{
  printf 'MSH|^~\\&|A|B|C|D|20240101||ADT^A08|X1|P|2.3\r'
  head -c 50000000 /dev/zero | tr '\0' 'A' | sed 's/AA/A\r/g'
} >"$short"
for command in read survey "patients --establishment 0001"; do
  echo "$command:"
  # shellcheck disable=SC2086
  /usr/bin/time -v "$build/cli/qaxhl7" $command "$short" 2>&1 >/dev/null |
    grep -E 'Maximum resident set size|Elapsed \(wall clock\)'
done
