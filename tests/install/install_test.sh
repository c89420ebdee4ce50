#!/usr/bin/env bash
# The program as users get it: installed into a temporary prefix it has everything in its standard
# place and runs from there (a real X window: the close button opens the second page through the
# shell library installed beside it and ends with 0); the Debian package holds the same files,
# declares its run-time dependencies, gives the program cap_net_raw when it is installed, and apt
# can resolve it. Sends no network traffic.
#   install_test.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
build=$1 source=$2
work=$(mktemp -d /tmp/ostrevalen-install.XXXXXX)
trap 'rm -rf "$work"' EXIT
passed=0 failed=0
expect() {  # description command...
  local what=$1
  shift
  if "$@"; then passed=$((passed + 1)); else failed=$((failed + 1)); echo "FAIL: $what"; fi
}

files="bin/ostrevalen
lib/ostrevalen/icmp.so
lib/ostrevalen/iphlpapi.so
lib/ostrevalen/kernel32.so
lib/ostrevalen/shell32.so
lib/ostrevalen/ws2_32.so
share/applications/com.example.Ostrevalen.desktop
share/icons/hicolor/128x128/apps/ostrevalen.png
share/icons/hicolor/16x16/apps/ostrevalen.png
share/icons/hicolor/32x32/apps/ostrevalen.png
share/icons/hicolor/48x48/apps/ostrevalen.png
share/metainfo/com.example.Ostrevalen.metainfo.xml"

# Installed into a prefix of its own.
cmake --install "$build" --prefix "$work/prefix" >/dev/null
expect "installed files" [ "$(cd "$work/prefix" && find . -type f | sed 's|^\./||' | sort)" = "$files" ]
for size in 16 32 48 128; do
  expect "icon ${size}x$size" [ "$(identify -format '%wx%h' "$work/prefix/share/icons/hicolor/${size}x$size/apps/ostrevalen.png")" = "${size}x$size" ]
done
if command -v desktop-file-validate >/dev/null; then
  expect "desktop entry is valid" desktop-file-validate "$work/prefix/share/applications/com.example.Ostrevalen.desktop"
fi
if command -v appstreamcli >/dev/null; then
  expect "metainfo is valid" appstreamcli validate --no-net "$work/prefix/share/metainfo/com.example.Ostrevalen.metainfo.xml" >/dev/null
fi
# The program is linked against the prefix's sockets library, not the build tree's; the others it
# opens by name from beside its own executable.
linked=$(ldd "$work/prefix/bin/ostrevalen" | awk '$1 == "ws2_32.so" {print $3}')
expect "linked against the prefix's sockets library" [ "$(realpath "$linked")" = "$work/prefix/lib/ostrevalen/ws2_32.so" ]
status=0
"$source/tests/e2e/real_window.sh" "$work/prefix/bin/ostrevalen" "$work/installed.png" >"$work/window.log" 2>&1 || status=$?
expect "runs from the prefix (real window, close button)" [ $status = 0 ]
[ $status = 0 ] || cat "$work/window.log"

# The Debian package.
(cd "$build" && cpack -B "$work/package" >/dev/null)
deb=$(ls "$work"/package/ostrevalen_*_amd64.deb)
expect "package files" [ "$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ {print $6}' | sed 's|^\./usr/||' | sort)" = "$files" ]
depends=$(dpkg-deb -f "$deb" Depends)
for needed in libqt6widgets6 libqt6gui6 libqt6core6 fonts-wqy-microhei libcap2-bin xdg-utils; do
  expect "depends on $needed" grep -q "$needed" <<<"$depends"
done
dpkg-deb -e "$deb" "$work/control"
expect "postinst gives cap_net_raw, nothing more" grep -q '^  if command -v setcap .* setcap cap_net_raw+ep /usr/bin/ostrevalen; then' "$work/control/postinst"
expect "no setuid file" [ -z "$(dpkg-deb -c "$deb" | awk '$1 ~ /s/')" ]
dpkg-deb -x "$deb" "$work/unpacked"
expect "the packaged program finds its libraries in secure mode (absolute run path)" \
  grep -q "/usr/lib/ostrevalen" <(readelf -d "$work/unpacked/usr/bin/ostrevalen" | grep RUNPATH)
if [ "$(id -u)" = 0 ]; then
  expect "apt can install it" apt-get install --simulate -qq "$deb" >/dev/null
fi

echo "$passed passed, $failed failed"
[ "$failed" = 0 ]
