#!/usr/bin/env bash
# Builds the Debian package of velk-client from a build folder whose product
# is built (`make deb` builds it first):
#   scripts/build-deb.sh BUILD [OUTDIR]
# The package is an install with PREFIX=/usr into a staging root, stripped,
# its manual page compressed, its library dependencies computed by
# dpkg-shlibdeps and the programs it runs declared by name. Prints the
# package's path as the last line.
set -euo pipefail

build=$(cd "${1:?usage: build-deb.sh BUILD [OUTDIR]}" && pwd)
out=${2:-$build}
mkdir -p "$out"
out=$(cd "$out" && pwd)
src=$(cd "$(dirname "$0")/.." && pwd)

version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
[ -n "$version" ] || { echo "build-deb: no project version in $build/CMakeCache.txt" >&2; exit 1; }
arch=$(dpkg --print-architecture)

# dpkg-shlibdeps works in a source tree's layout: debian/control beside the
# staging root debian/velk-client, whose own libraries it then leaves out
# (it warns that their names carry no version: they are private ones).
work="$out/deb"
stage="$work/debian/velk-client"
rm -rf "$work"
mkdir -p "$stage/DEBIAN"
DESTDIR="$stage" cmake --install "$build" --prefix /usr --strip >/dev/null
[ -f "$stage/usr/share/man/man1/velk-client.1" ] || { echo "build-deb: no manual page (install help2man)" >&2; exit 1; }
gzip -9n "$stage/usr/share/man/man1/velk-client.1"
# A native package's change log: the version and when it was built (or the
# time SOURCE_DATE_EPOCH names, for a reproducible package).
when=$(date -R ${SOURCE_DATE_EPOCH:+-d "@$SOURCE_DATE_EPOCH"})
printf 'velk-client (%s) unstable; urgency=medium\n\n  * velk-client %s.\n\n -- %s  %s\n' \
  "$version" "$version" "velk-client developers <devel@velk-client.invalid>" "$when" |
  gzip -9n > "$stage/usr/share/doc/velk-client/changelog.gz"

cat > "$work/debian/control" <<CONTROL
Source: velk-client
Maintainer: velk-client developers <devel@velk-client.invalid>

Package: velk-client
Architecture: any
Description: TCP/IP quick-configuration page
CONTROL

mapfile -t elves < <(find "$stage/usr/bin" "$stage/usr/lib/velk-client" -type f \( -name velk-client -o -name '*.so' \))
shlibs=$(cd "$work" && dpkg-shlibdeps -O "${elves[@]}" 2>"$work/shlibdeps.log" | sed -n 's/^shlibs:Depends=//p') || {
  cat "$work/shlibdeps.log" >&2
  exit 1
}
[ -n "$shlibs" ] || { echo "build-deb: dpkg-shlibdeps found no dependencies" >&2; cat "$work/shlibdeps.log" >&2; exit 1; }

# Run by the program and its scripts: ip (iproute2), sysctl (procps),
# dhcpcd for automatic addresses, dnsmasq for the sandbox's DHCP server;
# the proxy panel reads the desktop's proxy schema.
runtime="iproute2, procps, dhcpcd-base, dnsmasq-base, gsettings-desktop-schemas"
size=$(du -sk --exclude=DEBIAN "$stage" | cut -f1)

cat > "$stage/DEBIAN/control" <<CONTROL
Package: velk-client
Version: $version
Architecture: $arch
Maintainer: velk-client developers <devel@velk-client.invalid>
Installed-Size: $size
Depends: $shlibs, $runtime
Recommends: chromium | www-browser, xdg-utils
Suggests: network-manager, dbus-daemon
Section: net
Priority: optional
Description: TCP/IP quick-configuration page served to a web browser
 velk-client serves a page on 127.0.0.1 (a free port and a secret token
 at each start) that lists this machine's network adapters and sets their
 addresses, gateway and DNS servers, by hand or by DHCP, keeps named
 configurations in an encrypted file and sets the desktop's proxy.
 .
 velk-client --sandbox does the same inside a throw-away network of its
 own, without touching this machine's adapters.
CONTROL

deb="$out/velk-client_${version}_${arch}.deb"
dpkg-deb --root-owner-group -Zxz --build "$stage" "$deb" >/dev/null
echo "$deb"
