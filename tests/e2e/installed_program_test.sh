#!/bin/bash
# An install under a prefix of its own, run from another folder: the program finds its texts
# relative to itself, and the unit and the man page come with it.
# usage: installed_program_test.sh CMAKE BUILD_DIR
set -eu
cmake=$1
build=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() {
    echo "FAIL: $*" >&2
    exit 1
}

"$cmake" --install "$build" --prefix "$work/prefix" >/dev/null
for file in bin/vondrel bin/vondrel-headless share/vondrel/Vondrel_en.xml share/man/man1/vondrel.1.gz \
    share/man/man1/vondrel-headless.1.gz bin/vondrel-bled112-sim bin/vondrel-bluez-sim share/doc/vondrel/copyright \
    lib/systemd/user/vondrel-headless.service lib/udev/rules.d/70-vondrel-bled112.rules \
    bin/vondrel-beacon-scan bin/vondrel-advertise bin/vondrel-rfcomm-chat bin/vondrel-wiimote \
    bin/vondrel-gatt-server; do
    [ -e "$work/prefix/$file" ] || fail "$file was not installed"
done
grep -qx "ExecStart=$work/prefix/bin/vondrel-headless run --reconnect" \
    "$work/prefix/lib/systemd/user/vondrel-headless.service" || fail "the unit does not run the installed program"

state="$work/data/Morvaset/BT/Vondrel"
mkdir -p "$state" "$work/run" "$work/elsewhere"
printf '%s\nMorvasetR37\n' $((0x00A050000037)) >"$state/address.txt"
printf 'en\n' >"$state/language.txt"
status=0
output=$(cd "$work/elsewhere" && XDG_DATA_HOME="$work/data" XDG_RUNTIME_DIR="$work/run" \
    VONDREL_BLED112_PORTS="$work/ttyACM9" "$work/prefix/bin/vondrel-headless" run </dev/null 2>&1) || status=$?
echo "$output"
[ "$status" -eq 1 ] || fail "exit status $status, not 1 (no radio)"
case "$output" in
*"Failed to load"*) fail "the texts were not found" ;;
esac
# Shown only once the texts are loaded: the dongle message is recognised by its text.
case "$output" in
*"ttyACM9: no such device"*) ;;
*) fail "no explanation of the missing dongle" ;;
esac
echo "PASS"
