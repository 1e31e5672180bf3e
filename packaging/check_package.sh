#!/usr/bin/env bash
# Checks a built sorrelby package: the files it must hold, its desktop entry and AppStream
# metainfo against their validators, and lintian without errors. Usage: check_package.sh DEB
set -euo pipefail
deb="$1"
fail() { echo "package check: $*" >&2; exit 1; }
[ -f "$deb" ] || fail "no package at $deb"

contents="$(dpkg-deb --contents "$deb" | awk '{print $NF}' | sed 's|^\./|/|')"
required=(
  /usr/bin/sorrelby
  /usr/bin/sorrelby-cli
  /usr/lib/sorrelby/sorrelbyServer
  /usr/share/applications/org.sorrelby.Sorrelby.desktop
  /usr/share/metainfo/org.sorrelby.Sorrelby.metainfo.xml
  /usr/share/icons/hicolor/scalable/apps/org.sorrelby.Sorrelby.svg
  /usr/share/icons/hicolor/48x48/apps/org.sorrelby.Sorrelby.png
  /usr/share/icons/hicolor/256x256/apps/org.sorrelby.Sorrelby.png
  /usr/share/man/man1/sorrelby.1.gz
  /usr/share/man/man1/sorrelby-cli.1.gz
  /usr/share/man/man1/sorrelbyServer.1.gz
  /usr/share/doc/sorrelby/copyright
  /usr/share/doc/sorrelby/changelog.gz
)
for f in "${required[@]}"; do
  grep -qxF "$f" <<<"$contents" || fail "$f is missing from $(basename "$deb")"
done
depends="$(dpkg-deb --field "$deb" Depends)"
for lib in libgrpc++ libprotobuf libqt6widgets6 libarchive libclamav; do
  grep -q "$lib" <<<"$depends" || fail "Depends lacks $lib: $depends"
done
recommends="$(dpkg-deb --field "$deb" Recommends)"
[ "$recommends" = "clamav-freshclam" ] || fail "Recommends should be clamav-freshclam, not: $recommends"

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
dpkg-deb --extract "$deb" "$work"
desktop-file-validate "$work/usr/share/applications/org.sorrelby.Sorrelby.desktop"
appstreamcli validate --no-net "$work/usr/share/metainfo/org.sorrelby.Sorrelby.metainfo.xml" >/dev/null
# The packaged command line starts the packaged server from its own folder's ../lib/sorrelby.
count="$(SORRELBY_HOME="$work/home" "$work/usr/bin/sorrelby-cli" count)" || fail "the packaged sorrelby-cli cannot run its server"
[ "$count" = "count: 0 records in the input tree" ] || fail "unexpected answer of the packaged sorrelby-cli: $count"
lintian --fail-on error "$deb" >&2 || fail "lintian found errors in $(basename "$deb")"
echo "package check: $(basename "$deb") holds ${#required[@]} required files; validators and lintian pass"
