#!/usr/bin/env bash
# Builds the Debian package of BUILD_DIR, unpacks it and runs its qaxhl7 --help.
# Any further argument is a file the package must also hold (the window program).
set -euo pipefail
build=$1
shift
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

(cd "$build" && cpack -G DEB -B "$work/out" >"$work/log" 2>&1) || { cat "$work/log"; exit 1; }
deb=$(find "$work/out" -maxdepth 1 -name 'qaxhl7_*.deb' | head -n1)
[ -n "$deb" ] || { echo "no .deb produced" >&2; cat "$work/log"; exit 1; }

depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
case $depends in *libstdc++6*) ;; *) echo "runtime dependencies not declared" >&2; exit 1 ;; esac

dpkg-deb -x "$deb" "$work/root"
for file in usr/bin/qaxhl7 usr/include/qaxhl7/UHL7.h usr/include/qaxhl7/UDMHL7.h "$@"; do
  test -e "$work/root/$file" || { echo "missing in the package: /$file" >&2; exit 1; }
done
find "$work/root" -name 'libqaxhl7.*' | grep -q . || { echo "library missing" >&2; exit 1; }
# With the NATS component, its headers come along and its client is a dependency.
if find "$work/root" -name 'libqaxhl7_nats.*' | grep -q .; then
  test -e "$work/root/usr/include/qaxhl7/JetStreamStore.h" || { echo "NATS headers missing" >&2; exit 1; }
  case $depends in *libnats*) ;; *) echo "the NATS client is not a dependency" >&2; exit 1 ;; esac
fi
find "$work/root" -path '*/cmake/qaxhl7/qaxhl7Config.cmake' | grep -q . || { echo "CMake package missing" >&2; exit 1; }
find "$work/root" -path '*/pkgconfig/qaxhl7.pc' | grep -q . || { echo "pkg-config file missing" >&2; exit 1; }
"$work/root/usr/bin/qaxhl7" --help | grep -q qaxhl7
echo "package $(basename "$deb") unpacked and ran"
