#!/usr/bin/env bash
# The Debian package as a user gets it: built from the build folder, unpacked (never installed),
# its files checked, lintian run on it, and the unpacked program started offscreen until its
# first paint. The program runs only with the development settings (discovery on loopback):
# the package's own settings template would search the machine's real network.
#
#   package_test.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
build=$1
source=$2
work=$(mktemp -d "${TMPDIR:-/tmp}/orvane-package-test.XXXXXX")
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# Packaged into a folder of the test's own, so that a `make package` at the same time does not
# share its staging files.
(cd "$build" && cpack -G DEB -B "$work/cpack") >"$work/cpack.log" 2>&1 || { cat "$work/cpack.log"; exit 1; }
debs=("$work"/cpack/orvane-assistant_*.deb)
[ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || { echo "FAIL: no single package in $work/cpack"; exit 1; }
deb=${debs[0]}
echo "package: $(basename "$deb")"
root=$work/root
dpkg-deb -x "$deb" "$root"

# Only the program is installed: no tests, simulators, gallery or developer tools.
programs=$(cd "$root" && find . -type f -perm -u+x | sort | tr '\n' ' ')
[ "$programs" = "./usr/bin/orvane-assistant " ] || fail "executables in the package: $programs"
[ -d "$root/usr/share/orvane-assistant" ] && fail "a data folder although everything is in the resources"

desktop=$root/usr/share/applications/orvane-assistant.desktop
[ -f "$desktop" ] || fail "no desktop entry"
grep -qx 'Exec=orvane-assistant' "$desktop" || fail "the desktop entry does not start orvane-assistant"
grep -qx 'Icon=orvane-assistant' "$desktop" || fail "the desktop entry names another icon"
if command -v desktop-file-validate >/dev/null; then
  desktop-file-validate "$desktop" || fail "desktop-file-validate"
else
  echo "SKIPPED desktop-file-validate: not installed (scripts/install-deps installs it)"
fi

for size in 16 22 24 32 48 64 128 256; do
  icon=$root/usr/share/icons/hicolor/${size}x${size}/apps/orvane-assistant.png
  description=$(file -b "$icon" 2>/dev/null || true)
  [[ $description == "PNG image data, $size x $size, 8-bit/color RGBA"* ]] || fail "icon $size: $description"
done

# The settings template: the system's settings file, kept on upgrades, with sections the
# program's reader takes, without secrets and without the development-only keys.
template=$root/etc/orvane-assistant/orvane-assistant.ini
[ -f "$template" ] || fail "no settings template"
dpkg-deb --ctrl-tarfile "$deb" | tar -xO ./conffiles | grep -qx /etc/orvane-assistant/orvane-assistant.ini \
  || fail "the settings template is not a conffile"
for section in cloud registration discovery about; do
  grep -qx "\[$section\]" "$template" || fail "template without [$section]"
done
grep -Eq '^[[:space:]]*(probeTarget|localAddresses|lapiPort)[[:space:]]*=' "$template" \
  && fail "the template has a development-only key"
grep -Eq '^[[:space:]]*(clientId|clientSecret|keyStore|host)[[:space:]]*=[[:space:]]*[^[:space:]]' "$template" \
  && fail "the template fills in a deployment value"
grep -q 'SECRETMARK' "$template" && fail "the template holds a development secret"

[ -f "$root/usr/share/doc/orvane-assistant/copyright" ] || fail "no copyright file"

# The dependencies come from the libraries the program links (shlibdeps). Qt HTTP Server
# (GPL-3.0 or commercial) serves only the test fakes: the program must not depend on it.
depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
[ -n "$depends" ] || fail "the package names no dependencies"
[[ $depends == *libqt6core6* ]] || fail "Depends does not name Qt (shlibdeps did not run?): $depends"
# The program loads libcrypto when first used: only the package's own list names it.
[[ $depends == *libssl3* ]] || fail "Depends does not name libssl3 (libcrypto): $depends"
# QtKeychain is linked by the secure store's module alone: shlibdeps must find it there.
[[ $depends == *libqt6keychain1* ]] || fail "Depends does not name QtKeychain (the store's module): $depends"
# Qt Network is linked by the network module alone, which the program loads after its first
# paint: shlibdeps must find it there, and the program itself must not link it.
[[ $depends == *libqt6network6* ]] || fail "Depends does not name Qt Network (the network module): $depends"
[[ $depends == *httpserver* ]] && fail "Depends names Qt HTTP Server: $depends"
if command -v objdump >/dev/null; then
  objdump -p "$root/usr/bin/orvane-assistant" | grep -q 'NEEDED.*HttpServer' \
    && fail "the program links Qt HTTP Server"
  objdump -p "$root/usr/bin/orvane-assistant" | grep -q 'NEEDED.*Qt6Network' \
    && fail "the program links Qt Network (it belongs to the network module)"
fi

if command -v lintian >/dev/null; then
  lintian --fail-on error "$deb" || fail "lintian reports an error"
else
  echo "SKIPPED lintian: not installed (scripts/install-deps installs it)"
fi

program=$root/usr/bin/orvane-assistant
version=$(env -u ORVANE_SETTINGS "$program" --version)
[[ $version == "Orvane Assistant "* ]] || fail "--version: $version"

# The unpacked program up to its first paint, on the development settings only. Quitting there
# abandons the start-up's waits; a sanitizer build's leak checker would report their frames at
# exit (the in-process tests check that work for leaks).
status=0
env -u ORVANE_SETTINGS QT_QPA_PLATFORM=offscreen ORVANE_QUIT_AFTER_FIRST_PAINT=1 \
  ASAN_OPTIONS="${ASAN_OPTIONS:-}:detect_leaks=0" \
  timeout 120 "$program" --settings "$source/config/orvane-assistant.dev.ini" >"$work/run.log" 2>&1 || status=$?
if [ $status -ne 0 ]; then
  cat "$work/run.log"
  fail "the unpacked program ended with $status before or instead of its first paint"
fi

# The secure store's module and the network module from their installed place: the unpacked
# program loads the first for the stored login's first read and the second for the first search
# (on loopback, by the development settings), both after the first paint. Without a session bus
# that read ends at once (QtKeychain finds no Secret Service), and the test session's keyring is
# left alone.
network_module=$(find "$root/usr/lib" -name 'liborvane-network.so' | head -n 1)
[ -n "$network_module" ] || fail "the package has no network module"
store_log=$work/store.log
env -u ORVANE_SETTINGS QT_QPA_PLATFORM=offscreen DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent/orvane-no-bus \
  ASAN_OPTIONS="${ASAN_OPTIONS:-}:detect_leaks=0" \
  "$program" --settings "$source/config/orvane-assistant.dev.ini" >"$store_log" 2>&1 &
store_pid=$!
network_loaded=no
for _ in $(seq 600); do # at most two minutes
  if [ -n "$network_module" ] && grep -qF "$network_module" "/proc/$store_pid/maps" 2>/dev/null; then
    network_loaded=yes
  fi
  grep -q 'No stored login could be read' "$store_log" && [ $network_loaded = yes ] && break
  grep -q "network module cannot be loaded" "$store_log" && break
  kill -0 "$store_pid" 2>/dev/null || break
  sleep 0.2
done
kill "$store_pid" 2>/dev/null || true
wait "$store_pid" 2>/dev/null || true
if ! grep -q 'No stored login could be read' "$store_log"; then
  cat "$store_log"
  fail "the unpacked program did not come to reading the stored login"
elif grep -q "secure store's module cannot be loaded" "$store_log"; then
  grep "secure store's module cannot be loaded" "$store_log"
  fail "the unpacked program does not find its secure store module"
fi
if grep -q "network module cannot be loaded" "$store_log"; then
  grep "network module cannot be loaded" "$store_log"
  fail "the unpacked program does not find its network module"
elif [ $network_loaded != yes ]; then
  cat "$store_log"
  fail "the unpacked program did not load its network module from its installed place"
fi

[ $failures -eq 0 ] || { echo "$failures check(s) failed"; exit 1; }
echo "package checks passed"
