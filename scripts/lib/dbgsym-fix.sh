#!/usr/bin/env bash
# Rewrites the -dbgsym package CPack made beside the main package into one Debian
# accepts: its md5sums name the files as they are installed (CPack writes its own
# staging paths there), its documentation folder is the main package's (copyright
# file and changelog), and its .debug files are plain data (0644).
#   dbgsym-fix.sh <package.ddeb> <main package.deb>
set -euo pipefail
[ $# = 2 ] || { echo "usage: dbgsym-fix.sh <package.ddeb> <main package.deb>" >&2; exit 2; }
ddeb="$1"; deb="$2"
tmp="$(mktemp -d)"; trap 'rm -rf "$tmp"' EXIT
dpkg-deb -R "$ddeb" "$tmp/pkg"
dpkg-deb -x "$deb" "$tmp/main"
name="$(dpkg-deb -f "$ddeb" Package)"
main="$(dpkg-deb -f "$deb" Package)"
find "$tmp/pkg" -path "$tmp/pkg/DEBIAN" -prune -o -type f -name '*.debug' -exec chmod 0644 {} +
# A debug package holds debug files alone: its documentation is the main package's
# (its folder a link there, as Debian's own debug packages do), which it depends on in
# this very version.
[ -f "$tmp/main/usr/share/doc/$main/copyright" ] && [ -f "$tmp/main/usr/share/doc/$main/changelog.gz" ] \
  || { echo "dbgsym-fix.sh: $deb has no copyright file or changelog" >&2; exit 1; }
mkdir -p "$tmp/pkg/usr/share/doc"
chmod 0755 "$tmp/pkg/usr/share" "$tmp/pkg/usr/share/doc"
ln -s "$main" "$tmp/pkg/usr/share/doc/$name"
version="$(dpkg-deb -f "$deb" Version)"
depends="$(dpkg-deb -f "$ddeb" Depends)"
[[ "$depends" == *"$main (= $version)"* ]] || { echo "dbgsym-fix.sh: $ddeb does not depend on $main (= $version): $depends" >&2; exit 1; }
( cd "$tmp/pkg" && find . -path ./DEBIAN -prune -o -type f -printf '%P\0' | LC_ALL=C sort -z | xargs -0 md5sum ) >"$tmp/pkg/DEBIAN/md5sums"
chmod 0644 "$tmp/pkg/DEBIAN/md5sums"
size="$(du -sk --exclude=DEBIAN "$tmp/pkg" | cut -f1)"
sed -i "s/^Installed-Size: .*/Installed-Size: $size/" "$tmp/pkg/DEBIAN/control"
dpkg-deb --root-owner-group -Zxz -b "$tmp/pkg" "$tmp/out.ddeb" >/dev/null
mv "$tmp/out.ddeb" "$ddeb"
