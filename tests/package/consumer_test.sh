#!/usr/bin/env bash
# Builds and runs the consumer project twice: with find_package against a
# temporary install prefix of BUILD_DIR, and with add_subdirectory of SOURCE_DIR.
set -euo pipefail
build=$1
source=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
consumer=$source/tests/package/consumer
jobs=$(nproc 2>/dev/null || echo 2)

check() {  # build-dir
  cmake --build "$1" -j "$jobs" >"$work/log" 2>&1 || { cat "$work/log"; exit 1; }
  local out
  out=$("$1/consumer")
  if [ "$out" != "MSG0001" ]; then
    echo "consumer printed '$out', expected MSG0001" >&2
    exit 1
  fi
  # A library built with its NATS component gives it to its users too.
  if [ -n "$(find "$build" -maxdepth 2 -name 'libqaxhl7_nats.*' | head -n1)" ]; then
    out=$("$1/nats_consumer")
    [ "$out" = "ADT_A08" ] || { echo "nats_consumer printed '$out', expected ADT_A08" >&2; exit 1; }
  fi
}

echo "-- find_package against an installed prefix"
cmake --install "$build" --prefix "$work/prefix" >/dev/null
test -f "$work/prefix/include/qaxhl7/UHL7.h"
test -f "$work/prefix/include/qaxhl7/UDMHL7.h"
test -f "$work/prefix/lib/pkgconfig/qaxhl7.pc" || test -n "$(find "$work/prefix" -name qaxhl7.pc)"
test -x "$work/prefix/bin/qaxhl7"
cmake -S "$consumer" -B "$work/installed" -DCMAKE_PREFIX_PATH="$work/prefix" >"$work/log" 2>&1 \
  || { cat "$work/log"; exit 1; }
check "$work/installed"

echo "-- pkg-config"
if command -v pkg-config >/dev/null 2>&1; then
  pc=$(dirname "$(find "$work/prefix" -name qaxhl7.pc | head -n1)")
  flags=$(PKG_CONFIG_PATH=$pc pkg-config --cflags --libs qaxhl7)
  # shellcheck disable=SC2086
  c++ -o "$work/pc-consumer" "$consumer/main.cpp" $flags -pthread
  [ "$("$work/pc-consumer")" = "MSG0001" ]
fi

echo "-- add_subdirectory of the source tree"
cmake -S "$consumer" -B "$work/subdir" -DQAXHL7_SOURCE_DIR="$source" >"$work/log" 2>&1 \
  || { cat "$work/log"; exit 1; }
# A consumer gets neither the tests, the benchmarks nor the window.
for option in QAX_BUILD_TESTS QAX_BUILD_BENCHMARKS QAX_BUILD_APP QAX_INSTALL; do
  grep -q "^$option:BOOL=OFF" "$work/subdir/CMakeCache.txt" \
    || { echo "$option is not OFF for a consumer" >&2; exit 1; }
done
check "$work/subdir"
echo "consumer built and ran both ways"
