#!/bin/bash
# The README's simulator block, pasted in order into a fresh copy of the tree (no build folder):
# it must build what it runs, and the scan must list the simulated devices.
# usage: readme_simulator_test.sh SOURCE_DIR WORK_DIR
set -eu
source_dir=$1
work=$2
fail() {
    echo "FAIL: $*" >&2
    exit 1
}

rm -rf "$work"
mkdir -p "$work/tree" "$work/tmp"
if git -C "$source_dir" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    (cd "$source_dir" && git ls-files -z --cached --others --exclude-standard |
        xargs -0 cp --parents --no-dereference -t "$work/tree" 2>/dev/null || true)
else
    (cd "$source_dir" && tar --exclude=./build -cf - .) | (cd "$work/tree" && tar -xf -)
fi
[ -f "$work/tree/README.md" ] || fail "the tree was not copied"
rm -rf "$work/tree/build"

# The first fenced block after the heading "### The simulator".
block=$(awk '/^### The simulator/ { section = 1; next }
             section && /^```/ { if (inside) exit; inside = 1; next }
             inside { print }' "$work/tree/README.md")
[ -n "$block" ] || fail "no simulator block in the README"
echo "$block"

status=0
output=$(cd "$work/tree" && TMPDIR="$work/tmp" XDG_RUNTIME_DIR="$work/tmp" XDG_DATA_HOME="$work/tmp/data" \
    bash -c "set -e
$block
kill \$! 2>/dev/null || true
wait" </dev/null 2>&1) || status=$?
echo "$output" | tail -20
[ "$status" -eq 0 ] || fail "the block ended with status $status"
case "$output" in
*MorvasetR37*) ;;
*) fail "the scan did not list the simulated R37" ;;
esac
rm -rf "$work"
echo "PASS"
