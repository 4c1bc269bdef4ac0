#!/bin/sh
# Peak resident memory of the streaming reader on an export file of about 1 GB.
# Usage: bench/flat_memory.sh [BUILD_DIR] [FILE]   (a Release build with benchmarks)
set -eu
build=${1:-build/rel}
file=${2:-${TMPDIR:-/tmp}/qaxhl7-flat-memory.hl7}
program="$build/bench/qaxhl7_stream_read"
trap 'rm -f "$file"' EXIT
"$program" write "$file" 650000
/usr/bin/time -v "$program" read "$file" 2>&1 |
  grep -E '^read |Maximum resident set size|Elapsed \(wall clock\)'
