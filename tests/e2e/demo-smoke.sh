#!/usr/bin/env bash
# The `make run` demo without a person: scripts/run-with-sim starts both simulators and the
# program (offscreen, or on the Xvfb display of scripts/test-session); the program's search must
# list the simulated cameras that answer probes (its discovery log names each serial number), the
# cloud simulator must serve its sign-in page on loopback, and once the script is stopped nothing
# it started may be left running or listening.
# Usage: demo-smoke.sh SOURCE_DIR BUILD_DIR
set -uo pipefail
source_dir=$1
build=$2
work=$(mktemp -d "${TMPDIR:-/tmp}/orvane-demo-smoke.XXXXXX")
run_log=$work/run.log
pid=''

fail() {
  echo "FAIL: $*"
  for file in "$run_log" "$work/demo-camera-sim.log" "$work/demo-cloud-sim.log"; do
    [[ -e $file ]] && { echo "---- $(basename "$file")"; cat "$file"; }
  done
  [[ -n $pid ]] && kill -KILL -- "-$pid" 2>/dev/null
  rm -rf "$work"
  exit 1
}

# The listeners of the demo: the cloud simulator, the probe listener, the cameras' cloud-client
# service and management API.
demo_listeners() {
  ss -Hltnu | awk '{print $5}' \
    | grep -E '^(127\.0\.0\.1:(8480|3702)|127\.0\.0\.[2-9]:(60013|8080))$'
}

busy=$(demo_listeners)
[[ -z $busy ]] || fail "the demo's addresses are taken before it starts: $busy"

export ORVANE_DEMO_DIR=$work
export ORVANE_SETTINGS=${ORVANE_SETTINGS:-$source_dir/config/orvane-assistant.dev.ini}
# The finder's FINE records name every camera a search found.
export QT_LOGGING_RULES="device_discoverer.debug=true"
if [[ -n ${DISPLAY:-} ]]; then export QT_QPA_PLATFORM=xcb; else export QT_QPA_PLATFORM=offscreen; fi

# A session of its own, so that whatever it starts can be found afterwards.
setsid "$source_dir/scripts/run-with-sim" "$build" > "$run_log" 2>&1 &
pid=$!

# The seven cameras that answer probes (one of them late); the eighth is found by address only.
expected=(DEMO0001 DEMO0002 DEMO0003 DEMO0004 DEMO0005 DEMO0007 DEMO0008)
for _ in $(seq 300); do
  missing=()
  for serial in "${expected[@]}"; do
    grep -q "serialNumber: $serial\$" "$run_log" || missing+=("$serial")
  done
  [[ ${#missing[@]} -eq 0 ]] && break
  kill -0 "$pid" 2>/dev/null || fail "run-with-sim ended early"
  sleep 0.1
done
[[ ${#missing[@]} -eq 0 ]] || fail "the search did not list ${missing[*]} within 30 s"
echo "listed: ${expected[*]}"
grep -q 'serialNumber: DEMO0006$' "$run_log" && fail "the camera that answers no probe was found by a search"

client_id=$(sed -n 's/^clientId=//p' "$work/orvane-assistant-demo.ini")
grep -qx 'host=http://127.0.0.1:8480' "$work/orvane-assistant-demo.ini" || fail "the demo settings lack the plain cloud host"
page=$(curl --noproxy '*' -sS --max-time 10 \
  "http://127.0.0.1:8480/oauth/authorize/?response_type=code&client_id=$client_id&redirect_url=http%3A%2F%2Flocalhost%3A3000%2Foauth%2Fredirect%2F&scope=ident+read+write&state=smoke") \
  || fail "no sign-in page on http://127.0.0.1:8480"
grep -q 'id="allow"' <<< "$page" || fail "the sign-in page has no Allow link: $page"
echo "sign-in page served on http://127.0.0.1:8480"
kill -0 "$pid" 2>/dev/null || fail "run-with-sim ended early"

# Stop it as a person's Ctrl+C or a service manager would; it stops what it started.
kill -TERM "$pid"
for _ in $(seq 150); do
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.1
done
kill -0 "$pid" 2>/dev/null && fail "run-with-sim did not end within 15 s of SIGTERM"
wait "$pid"
left=$(pgrep -s "$pid" -a)
[[ -z $left ]] && pid=''
[[ -z $left ]] || fail "left running: $left"
busy=$(demo_listeners)
[[ -z $busy ]] || fail "left listening: $busy"
echo "stopped: nothing left running or listening"
rm -rf "$work"
