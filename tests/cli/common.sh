# Sourced by every test of the command, with the command as $1. Sets `qaxhl7`, a
# temporary folder `work` removed at exit, `fail`, and `check NAME EXPECTED ACTUAL`.
set -u
qaxhl7=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail=0
check() {  # name expected actual
    if [ "$2" != "$3" ]; then
        printf 'FAIL %s\nexpected: %q\nactual:   %q\n' "$1" "$2" "$3"
        fail=1
    fi
}
