#!/usr/bin/env bash
# The program as users get it: installed into a temporary prefix it has everything in its standard
# place and runs from there (a real X window: the close button opens the second page through the
# shell library installed beside it and ends with 0). The Debian package, built with
# dpkg-buildpackage, holds the same files, passes lintian without errors, declares its run-time
# dependencies, names only /usr/lib/ostrevalen as its library folder and gives its raw-socket helper,
# and nothing else, cap_net_raw (permitted only) when it is installed. Installed for real with apt
# (as root, where it is not installed already), an ordinary user starts it in a real X window inside
# the project's test network, where ping sockets are not allowed and with a style plugin of the
# user's own: the window holds no capability and no raw socket, the helper no capability, and every
# host is swept over the helper's packet socket with echo figures (no datagram of the kernel's path);
# it ends through its close button; then it is removed again.
#   install_test.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
build=$1 source=$2
work=$(mktemp -d /tmp/ostrevalen-install.XXXXXX)
trap 'rm -rf "$work"' EXIT
. "$source/scripts/package_lock.sh"
passed=0 failed=0
expect() {  # description command...
  local what=$1
  shift
  if "$@"; then passed=$((passed + 1)); else failed=$((failed + 1)); echo "FAIL: $what"; fi
}

files="bin/ostrevalen
lib/ostrevalen/early_probes.so
lib/ostrevalen/icmp.so
lib/ostrevalen/iphlpapi.so
lib/ostrevalen/kernel32.so
lib/ostrevalen/raw-helper
lib/ostrevalen/raw_helper_client.so
lib/ostrevalen/shell32.so
lib/ostrevalen/ws2_32.so
share/applications/com.example.Ostrevalen.desktop
share/icons/hicolor/128x128/apps/ostrevalen.png
share/icons/hicolor/16x16/apps/ostrevalen.png
share/icons/hicolor/24x24/apps/ostrevalen.png
share/icons/hicolor/256x256/apps/ostrevalen.png
share/icons/hicolor/32x32/apps/ostrevalen.png
share/icons/hicolor/48x48/apps/ostrevalen.png
share/icons/hicolor/64x64/apps/ostrevalen.png
share/man/man1/ostrevalen.1
share/metainfo/com.example.Ostrevalen.metainfo.xml"

# Installed into a prefix of its own.
cmake --install "$build" --prefix "$work/prefix" >/dev/null
expect "installed files" [ "$(cd "$work/prefix" && find . -type f | sed 's|^\./||' | sort)" = "$files" ]
for size in 16 24 32 48 64 128 256; do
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

# The Debian package, the Debian way.
deb=$(PACKAGE_DIR="$work/package" "$source/scripts/package" 2>"$work/package.log") || { cat "$work/package.log"; exit 1; }
# Debian's own additions: the copyright file and the changelog; the manual page compressed.
packaged=$(printf '%s\n' "$files" share/doc/ostrevalen/changelog.gz share/doc/ostrevalen/copyright |
  sed 's|man1/ostrevalen.1$|man1/ostrevalen.1.gz|' | sort)
expect "package files" [ "$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ {print $6}' | sed 's|^\./usr/||' | sort)" = "$packaged" ]
expect "a -dbgsym package beside it" [ -f "$(dirname "$deb")/ostrevalen-dbgsym_$(dpkg-deb -f "$deb" Version)_amd64.deb" ]
lintian --fail-on error "$deb" >"$work/lintian.log" 2>&1 || true
expect "lintian: no errors ($(grep -c '^E:' "$work/lintian.log" || true) errors, $(grep -c '^W:' "$work/lintian.log" || true) warnings)" \
  lintian --fail-on error "$deb"
depends=$(dpkg-deb -f "$deb" Depends)
for needed in libqt6widgets6 libqt6gui6 libqt6core6 libcap2 libsqlite3-0 fonts-wqy-microhei libcap2-bin xdg-utils; do
  expect "depends on $needed" grep -q "$needed" <<<"$depends"
done
for recommended in ieee-data qt6-translations-l10n; do
  expect "recommends $recommended" grep -q "$recommended" <<<"$(dpkg-deb -f "$deb" Recommends)"
done
dpkg-deb -e "$deb" "$work/control"
expect "postinst gives the helper cap_net_raw permitted only, nothing more" grep -q '^  if command -v setcap .* setcap cap_net_raw+p /usr/lib/ostrevalen/raw-helper; then' "$work/control/postinst"
expect "postinst gives nothing else a capability" [ "$(grep -o 'setcap [a-z_+]* [^;]*' "$work/control/postinst" | sort -u)" = "setcap cap_net_raw+p /usr/lib/ostrevalen/raw-helper" ]
expect "no setuid file" [ -z "$(dpkg-deb -c "$deb" | awk '$1 ~ /s/')" ]
dpkg-deb -x "$deb" "$work/unpacked"
# In secure mode the loader ignores $ORIGIN; no folder but the package's own may be searched.
for file in bin/ostrevalen lib/ostrevalen/iphlpapi.so lib/ostrevalen/icmp.so; do
  runpath=$(readelf -d "$work/unpacked/usr/$file" | sed -n 's/.*(RUNPATH).*\[\(.*\)\]/\1/p')
  expect "run path of $file is /usr/lib/ostrevalen only (is '$runpath')" [ "$runpath" = /usr/lib/ostrevalen ]
done
expect "stripped" bash -c "file -L '$work/unpacked/usr/bin/ostrevalen' | grep -q ', stripped'"
expect "built with BIND_NOW" bash -c "readelf -d '$work/unpacked/usr/bin/ostrevalen' | grep -q 'BIND_NOW\|FLAGS.*NOW'"
expect "built with _FORTIFY_SOURCE" bash -c "readelf --dyn-syms -W '$work/unpacked/usr/bin/ostrevalen' | grep -qE '__[a-z]*printf_chk|__longjmp_chk'"

if [ "$(id -u)" = 0 ]; then
  if dpkg-query -W -f='${Status}' ostrevalen 2>/dev/null | grep -q "install ok installed"; then
    echo "skipped: ostrevalen is installed on this machine already; the installed package is not tried"
  else
    # Said here, not in apt's log, which is shown only when it fails.
    wait_for_package_locks install_test >/dev/null
    DEBIAN_FRONTEND=noninteractive apt_get install_test install -y -qq "$deb" >"$work/apt.log" 2>&1 || cat "$work/apt.log"
    expect "the helper installed with cap_net_raw permitted, not effective" \
      [ "$(getcap /usr/lib/ostrevalen/raw-helper)" = "/usr/lib/ostrevalen/raw-helper cap_net_raw=p" ]
    expect "the program itself with no capability" [ -z "$(getcap /usr/bin/ostrevalen)" ]
    status=0
    # The tests' style plugin is built as the build is: one of a sanitizer build cannot be loaded into
    # the package's program, so only the plain build's goes along.
    plugins=$build/user-plugins
    grep -qE '^OSTREVALEN_SANITIZE:[A-Z]*=(address|thread)' "$build/CMakeCache.txt" && plugins=
    "$source/tests/install/installed_sweep.sh" /usr/bin/ostrevalen "$plugins" >"$work/sweep.log" 2>&1 || status=$?
    cat "$work/sweep.log"
    expect "the installed program, an ordinary user's, on the test network" [ $status = 0 ]
    wait_for_package_locks install_test >/dev/null
    DEBIAN_FRONTEND=noninteractive apt_get install_test purge -y -qq ostrevalen >/dev/null 2>&1
    expect "removed again" [ ! -e /usr/bin/ostrevalen ]
  fi
fi

echo "$passed passed, $failed failed"
[ "$failed" = 0 ]
