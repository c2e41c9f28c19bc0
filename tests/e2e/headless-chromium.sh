#!/bin/sh
# The "system browser" of the end-to-end sign-in test (xdg-open runs it through $BROWSER):
# Debian's Chromium, headless, with a throw-away profile and no background traffic, so that it
# talks to nothing but the loopback addresses of the page it is given. It trusts the test
# cloud's CA through a throw-away NSS database in its own home folder, nothing more.
# Needs ORVANE_E2E_DIR (home, profile, pid, log) and ORVANE_E2E_CA (the CA's PEM file).
# The test ends the browser through the pid file (tests/support/headless_browser.cpp): `timeout`
# keeps the pid and leads a process group of its own, which Chromium and its helpers share.
set -eu
: "${ORVANE_E2E_DIR:?}" "${ORVANE_E2E_CA:?}"
echo $$ >"$ORVANE_E2E_DIR/browser.pid"
# The test has ended its browser already: start none after it. (xdg-open runs $BROWSER a second
# time when the first run fails, as one the test ended does; a Chromium started then would keep
# xdg-open, and with it the test's output, waiting for two minutes.)
[ ! -e "$ORVANE_E2E_DIR/stopped" ] || exit 0
home="$ORVANE_E2E_DIR/browser-home"
nssdb="$home/.pki/nssdb"
if [ ! -d "$nssdb" ]; then
  mkdir -p "$nssdb"
  certutil -N -d "sql:$nssdb" --empty-password
  certutil -A -d "sql:$nssdb" -n "Orvane cloud simulator test CA" -t "C,," -i "$ORVANE_E2E_CA"
fi
# A test that never stopped it (one that crashed) still gets its output back: Chromium is
# ended after two minutes, killed five seconds later if it lingers.
exec env HOME="$home" timeout -k 5 120 chromium --headless --no-sandbox --disable-gpu \
  --disable-background-networking --disable-component-update --disable-sync --no-first-run \
  --user-data-dir="$ORVANE_E2E_DIR/profile" \
  "$1" </dev/null >"$ORVANE_E2E_DIR/browser.log" 2>&1
