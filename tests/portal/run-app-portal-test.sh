#!/usr/bin/env bash
# scripts/run-app.sh starts the local account portal when none runs, STARTS times in a row, each time
# after the last portal ended: every start leaves a portal running (holding its lock, its endpoint
# written) by the time the program starts, and the script never says that the portal did not start.
# It waits for the portal's word, never in a loop of sleeps. The program is a stand-in that notes
# which process holds the portal's lock; the session's Secret Service is a stand-in dbus-send that
# lists one; `sleep` is a stand-in that notes each call.
#
# With "leaving" instead of a count, the portal is a stand-in that leaves before it says it is ready:
# at once, a failure that the script reports without starting the program, or finding another portal
# holding the lock, which is none (the program starts).
#
# With "slow", the portal is a stand-in that says it is ready only once the script has said that it
# is still starting, as a portal on a busy machine may: the script waits for it and starts the
# program.
#
#   run-app-portal-test.sh <build folder> [starts | leaving | slow]
set -uo pipefail
build=$(realpath "$1")
starts=${2:-100}
script=$(realpath "$(dirname "$0")/../../scripts/run-app.sh")
work=$(mktemp -d)
state=$work/state
portal=
# Ends the processes PIDS holding the portal's lock and waits until the lock is free (no start is
# under way meanwhile, so waiting on the lock misleads no portal). A portal still holding it after
# two minutes is a failure: the next start would find it running and prove nothing.
stop_portal() {
  # shellcheck disable=SC2086 # one process number or several, each a word
  kill $1 2>/dev/null
  if ! timeout 120 flock "$state/portal.lock" true; then
    echo "FAILED: the portal $1 still held its lock two minutes after it was told to end" >&2
    return 1
  fi
}
cleanup() {
  [ -z "$portal" ] || stop_portal "$portal"
  [ ! -s "$work/slow" ] || kill "$(cat "$work/slow")" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
mkdir -p "$work/bin"

# The processes holding the portal's lock, from their open descriptors: a descriptor's fdinfo lists
# the locks taken through it. Taking the lock to see would be the very fault this test looks for; and
# the kernel's table of all locks (/proc/locks) is read in pages, each apart, so on a machine where
# other tests take and drop locks meanwhile it lists one lock twice, or not at all.
cat >"$work/bin/lock-holder" <<'EOF'
#!/usr/bin/env bash
[ -e "$1" ] || exit 0
file=$(realpath "$1")
pattern=$(printf '%s' "$file" | sed 's/[][*?\\]/\\&/g')
find /proc/[0-9]*/fd -mindepth 1 -maxdepth 1 -lname "$pattern" 2>/dev/null |
  while IFS=/ read -r _ _ pid _ fd; do
    if grep -qE '^lock:.*FLOCK +ADVISORY +WRITE' "/proc/$pid/fdinfo/$fd" 2>/dev/null; then
      echo "$pid"
    fi
  done | sort -un
EOF
cat >"$work/bin/dbus-send" <<'EOF'
#!/usr/bin/env bash
echo '      string "org.freedesktop.secrets"'
EOF
cat >"$work/bin/sleep" <<EOF
#!/usr/bin/env bash
echo "sleep \$*" >>"$work/slept"
exec /bin/sleep "\$@"
EOF
cat >"$work/program" <<EOF
#!/usr/bin/env bash
"$work/bin/lock-holder" "$state/portal.lock" >"$work/holder"
EOF
chmod +x "$work/bin/lock-holder" "$work/bin/dbus-send" "$work/bin/sleep" "$work/program"

# Runs scripts/run-app.sh on the build folder $1 with the stand-ins: what it says in $output, its
# exit code in $code.
run_app() {
  output=$(env PATH="$work/bin:$PATH" DISPLAY=:0 DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent \
    ULV_APP="$work/program" ULV_PORTAL_STATE_DIR="$state" "$script" "$1" 2>&1)
  code=$?
}

if [ "$starts" = slow ]; then
  mkdir -p "$work/build/portal"
  mkfifo "$work/release"
  cat >"$work/build/portal/ulv_portal" <<EOF
#!/usr/bin/env bash
echo \$\$ >"$work/slow"
read -r _ <"$work/release"
echo ready >&3
EOF
  chmod +x "$work/build/portal/ulv_portal"
  # What the script says is read as it says it; the portal is let go at the line that it is still
  # starting.
  output=$(env PATH="$work/bin:$PATH" DISPLAY=:0 DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent \
    ULV_APP="$work/program" ULV_PORTAL_STATE_DIR="$state" "$script" "$work/build" 2>&1 |
    {
      released=
      while IFS= read -r line; do
        printf '%s\n' "$line"
        if [ -z "$released" ] && [[ "$line" == *"sigue arrancando"* ]]; then
          echo go >"$work/release"
          released=yes
        fi
      done
    }
    exit "${PIPESTATUS[0]}")
  code=$?
  if [ "$code" != 0 ] || [ ! -e "$work/holder" ] || [ -e "$work/slept" ] ||
    ! grep -qF "El portal de cuentas local sigue arrancando" <<<"$output"; then
    echo "FAILED: a portal slow to say it is ready: exit code $code, the program started: $([ -e "$work/holder" ] && echo yes || echo no), slept: $(cat "$work/slept" 2>/dev/null): $output" >&2
    exit 1
  fi
  echo "A portal slow to say it is ready was waited for, and the program started."
  exit 0
fi

if [ "$starts" = leaving ]; then
  # A build folder whose portal leaves without a word; in the case "another holds the lock" it first
  # takes the lock and hands it to a process that keeps it, as another portal would.
  mkdir -p "$work/build/portal"
  cat >"$work/build/portal/ulv_portal" <<EOF
#!/usr/bin/env bash
if [ "\$(cat "$work/case")" = "another holds the lock" ]; then
  exec 9>>"$state/portal.lock"
  flock 9
  tail -f /dev/null 3>&- &
  echo \$! >"$work/other"
fi
exit 1
EOF
  chmod +x "$work/build/portal/ulv_portal"
  failed=0
  # case | exit code | whether the program starts | what the script says
  while IFS='|' read -r case expected expected_start says; do
    echo "$case" >"$work/case"
    rm -f "$work/holder" "$work/other"
    run_app "$work/build"
    started=no
    [ ! -e "$work/holder" ] || started=yes
    if [ "$code" != "$expected" ] || [ "$started" != "$expected_start" ] || ! grep -qF -- "$says" <<<"$output"; then
      echo "FAILED: a portal that leaves, $case: exit code $code (expected $expected), the program started: $started (expected $expected_start): $output" >&2
      failed=1
    fi
    [ ! -e "$work/other" ] || kill "$(cat "$work/other")"
  done <<'CASES'
at once|1|no|El portal de cuentas local no arrancó
another holds the lock|0|yes|Iniciando el portal de cuentas local
CASES
  [ "$failed" = 0 ] && echo "A portal that left before its word was told apart from one that found another running."
  exit "$failed"
fi

failed=0
for ((start = 1; start <= starts; start++)); do
  rm -f "$work/holder" "$work/slept"
  run_app "$build"
  portal=$(cat "$work/holder" 2>/dev/null)
  if [ -e "$work/slept" ]; then
    echo "FAILED: start $start of $starts: the script waited for the portal in sleeps: $(cat "$work/slept")" >&2
    failed=1
  elif [ "$code" != 0 ] || [ -z "$portal" ]; then
    echo "FAILED: start $start of $starts: exit code $code, the portal was ${portal:-not running} when the program started: $output" >&2
    tail -n 5 "$state/portal.log" >&2
    failed=1
    portal=$("$work/bin/lock-holder" "$state/portal.lock")
  elif [ "$(cat "/proc/$portal/comm" 2>/dev/null)" != ulv_portal ] || [ ! -s "$state/endpoint.json" ]; then
    echo "FAILED: start $start of $starts: the lock is held by process ${portal//$'\n'/ and } ('$(cat "/proc/$portal/comm" 2>/dev/null)'), endpoint: $(cat "$state/endpoint.json" 2>/dev/null)" >&2
    tail -n 5 "$state/portal.log" >&2
    failed=1
  fi
  # The next start finds none running.
  if [ -n "$portal" ]; then
    stop_portal "$portal" || failed=1
    portal=
  fi
  [ "$failed" = 0 ] || break
done

[ "$failed" = 0 ] && echo "The portal started $starts times in a row."
exit "$failed"
