#!/bin/sh
# The "system browser" of the end-to-end sign-in test (xdg-open runs it through $BROWSER):
# Debian's Chromium, headless, with a throw-away profile and no background traffic, so that it
# talks to nothing but the loopback addresses of the page it is given. It trusts the test
# cloud's certificate by its public-key hash only. Needs ORVANE_E2E_DIR (profile, pid, log)
# and ORVANE_E2E_SPKI (base64 SHA-256 public-key hashes, comma-separated).
set -eu
: "${ORVANE_E2E_DIR:?}" "${ORVANE_E2E_SPKI:?}"
echo $$ >"$ORVANE_E2E_DIR/browser.pid"
exec timeout 120 chromium --headless --no-sandbox --disable-gpu --disable-background-networking \
  --disable-component-update --disable-sync --no-first-run --no-default-browser-check \
  --user-data-dir="$ORVANE_E2E_DIR/profile" \
  --ignore-certificate-errors-spki-list="$ORVANE_E2E_SPKI" \
  "$1" >"$ORVANE_E2E_DIR/browser.log" 2>&1
