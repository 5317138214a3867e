#!/usr/bin/env bash
# scripts/run-app.sh starts the local account portal when none runs, STARTS times in a row, each time
# after the last portal ended: every start leaves a portal running (holding its lock, its endpoint
# written) by the time the program starts, and the script never says that the portal did not start.
# The program is a stand-in that notes which process holds the portal's lock; the session's Secret
# Service is a stand-in dbus-send that lists one.
#
#   run-app-portal-test.sh <build folder> [starts]
set -uo pipefail
build=$(realpath "$1")
starts=${2:-100}
script=$(realpath "$(dirname "$0")/../../scripts/run-app.sh")
work=$(mktemp -d)
state=$work/state
portal=
# Ends the portal PID and waits until it has let go of its lock (no start is under way meanwhile, so
# waiting on the lock misleads no portal).
stop_portal() {
  kill "$1" 2>/dev/null
  timeout 10 flock "$state/portal.lock" true
}
cleanup() {
  [ -z "$portal" ] || stop_portal "$portal"
  rm -rf "$work"
}
trap cleanup EXIT
mkdir -p "$work/bin"

# The process holding the portal's lock, from the kernel's table of locks (taking the lock to see
# would be the very fault this test looks for); nothing when none holds it.
cat >"$work/bin/lock-holder" <<'EOF'
#!/usr/bin/env bash
[ -e "$1" ] || exit 0
inode=$(stat -c %i "$1")
awk -v inode="$inode" '$2 == "FLOCK" { split($6, id, ":"); if (id[3] == inode) print $5 }' /proc/locks
EOF
cat >"$work/bin/dbus-send" <<'EOF'
#!/usr/bin/env bash
echo '      string "org.freedesktop.secrets"'
EOF
cat >"$work/program" <<EOF
#!/usr/bin/env bash
"$work/bin/lock-holder" "$state/portal.lock" >"$work/holder"
EOF
chmod +x "$work/bin/lock-holder" "$work/bin/dbus-send" "$work/program"

failed=0
for ((start = 1; start <= starts; start++)); do
  rm -f "$work/holder"
  output=$(env PATH="$work/bin:$PATH" DISPLAY=:0 DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent \
    ULV_APP="$work/program" ULV_PORTAL_STATE_DIR="$state" "$script" "$build" 2>&1)
  code=$?
  portal=$(cat "$work/holder" 2>/dev/null)
  if [ "$code" != 0 ] || [ -z "$portal" ]; then
    echo "FAILED: start $start of $starts: exit code $code, the portal was ${portal:-not running} when the program started: $output" >&2
    tail -n 5 "$state/portal.log" >&2
    failed=1
    portal=$("$work/bin/lock-holder" "$state/portal.lock")
  elif [ "$(cat "/proc/$portal/comm" 2>/dev/null)" != ulv_portal ] || [ ! -s "$state/endpoint.json" ]; then
    echo "FAILED: start $start of $starts: the lock is held by '$(cat "/proc/$portal/comm" 2>/dev/null)', endpoint: $(cat "$state/endpoint.json" 2>/dev/null)" >&2
    failed=1
  fi
  # The next start finds none running.
  if [ -n "$portal" ]; then
    stop_portal "$portal"
    portal=
  fi
  [ "$failed" = 0 ] || break
done

[ "$failed" = 0 ] && echo "The portal started $starts times in a row."
exit "$failed"
