#!/bin/bash
# The Debian package as the package preset builds it: lintian finds no error or warning, and what
# a user installs is stripped, hardened, documented and complete.
# usage: package_test.sh SOURCE_DIR WORK_DIR
set -eu
source=$1
work=$2
fail() {
    echo "FAIL: $*" >&2
    exit 1
}

cmake --preset package -S "$source" -B "$work" >/dev/null
cmake --build "$work" -j2 >/dev/null
rm -f "$work"/vondrel_*.deb
(cd "$work" && cpack -G DEB >/dev/null)
deb=$(ls "$work"/vondrel_*.deb)

lintian --fail-on error,warning "$deb" || fail "lintian has errors or warnings"

control=$(dpkg-deb --field "$deb")
echo "$control"
maintainer=$(sed -n 's/^VONDREL_MAINTAINER:STRING=//p' "$work/CMakeCache.txt")
grep -qxF "Maintainer: $maintainer" <<<"$control" || fail "the maintainer is not VONDREL_MAINTAINER"
grep -qx 'Suggests: xdg-utils' <<<"$control" || fail "xdg-utils is not suggested"
if grep -q '^Recommends:' <<<"$control"; then fail "the package recommends something"; fi
grep -q 'BLED112' <<<"$control" && grep -q 'BlueZ' <<<"$control" || fail "the description does not name both roads"

unpacked="$work/unpacked"
rm -rf "$unpacked"
dpkg-deb --extract "$deb" "$unpacked"
for file in usr/bin/vondrel usr/bin/vondrel-headless usr/bin/vondrel-bled112-sim usr/bin/vondrel-bluez-sim \
    usr/share/man/man1/vondrel.1.gz usr/share/man/man1/vondrel-headless.1.gz \
    usr/share/doc/vondrel/copyright usr/share/doc/vondrel/changelog.Debian.gz; do
    [ -e "$unpacked/$file" ] || fail "$file is not in the package"
done
grep -qx 'License: Expat' "$unpacked/usr/share/doc/vondrel/copyright" || fail "the copyright file names no MIT licence"
for page in vondrel vondrel-headless; do
    zcat "$unpacked/usr/share/man/man1/$page.1.gz" | grep -q 'vondrel-bled112-sim' ||
        fail "$page(1) does not say how to try the program with the simulators"
done

for program in "$unpacked"/usr/bin/*; do
    name=$(basename "$program")
    sections=$(readelf --section-headers --wide "$program")
    if grep -qE '\.symtab|\.debug_' <<<"$sections"; then fail "$name is not stripped"; fi
    dynamic=$(readelf --dynamic --wide "$program")
    grep -q 'BIND_NOW\|FLAGS_1.*NOW' <<<"$dynamic" || fail "$name is not linked with -z now"
    grep -q 'PIE' <<<"$dynamic" || fail "$name is not a position-independent executable"
    readelf --program-headers --wide "$program" | grep -q GNU_RELRO || fail "$name has no read-only relocations"
done
# Fortified: the checked variants of the C library's string and printing functions are called.
readelf --dyn-syms --wide "$unpacked/usr/bin/vondrel-headless" | grep -q '__[a-z]*_chk' ||
    fail "vondrel-headless is not built with _FORTIFY_SOURCE"
echo "PASS"
