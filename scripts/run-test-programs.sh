#!/usr/bin/env bash
# Runs GoogleTest programs whole, each split into as many shards as there are jobs, that many at a time:
#   scripts/run-test-programs.sh JOBS PROGRAM...
#   scripts/run-test-programs.sh JOBS --build FOLDER
# The second form runs every test of a build folder as ctest lists them: the GoogleTest programs so
# (with the command that wraps them, if any), and the other tests through ctest beside them.
# One process per test (what ctest does) spends much of the run starting processes: a test program
# that links Qt takes about a twentieth of a second to start, and under the sanitizers a test process
# takes about half a second to start and to check for leaks at its end. Each shard runs in its program's test
# folder, as ctest runs it. Each shard's line names its skipped tests, each with the reason it gave, so
# that a test that cannot run here never passes for one that ran. Every failing shard's output is
# printed; the exit status is 1 when any failed.
set -euo pipefail
jobs=$1
shift
logs=$(mktemp -d)
trap 'rm -rf "$logs"' EXIT

# Runs shard SHARD of SHARDS of the GoogleTest command COMMAND... in FOLDER. The shard is named by a
# filter, not by GoogleTest's sharding variables: a test that starts its own program again for one
# test would pass them on, and its child would run nothing.
run_shard() {
  local folder=$1 shard=$2 shards=$3
  shift 3
  local name log filter
  name=$(basename "${@: -1}")
  log=$(mktemp "$logs/$name.$shard.XXXXXX")
  filter=$(awk -v shards="$shards" -v shard="$shard" '
    /^[^ ]/ { suite = $1 }
    /^  / && suite $1 !~ /DISABLED_/ && n++ % shards == shard { printf "%s%s", (found++ ? ":" : ""), suite $1 }' \
    "$logs/$name.list")
  if [ -z "$filter" ]; then
    return
  fi
  if (cd "$folder" && timeout 1800 "$@" --gtest_brief=1 --gtest_filter="$filter" --gtest_output="xml:$log.xml") \
    > "$log" 2>&1; then
    echo "passed: $name shard $((shard + 1))/$shards: $(grep -o '[0-9]* tests\? from [0-9]* test suites\? ran' "$log" || true)$(skipped_tests "$log.xml")"
  else
    echo "FAILED: $name shard $((shard + 1))/$shards$(skipped_tests "$log.xml")"
    mv "$log" "$log.failed"
  fi
}

# The skipped tests of GoogleTest's XML report REPORT, if any: how many, then a line for each with
# its name and the reason GoogleTest printed for it (where it skipped, and the test's message).
skipped_tests() {
  grep -q '<skipped' "$1" 2>/dev/null || return 0
  python3 - "$1" <<'EOF'
import sys
import xml.etree.ElementTree as tree

# A test whose name or message holds bytes that are not UTF-8 makes the report no XML; its bytes are
# read as replaced rather than losing every skipped test of the program.
with open(sys.argv[1], "rb") as report:
    text = report.read().decode("utf-8", errors="replace")
try:
    cases = list(tree.fromstring(text).iter("testcase"))
except tree.ParseError as error:
    print(f"; the skipped tests cannot be read from {sys.argv[1]}: {error}", end="")
    sys.exit(0)
lines = []
for case in cases:
    for skipped in case.iter("skipped"):
        # "file:line", "Skipped", then the test's own message, if it gave one.
        parts = [part.strip() for part in (skipped.text or skipped.get("message", "")).split("\n")]
        reason = " ".join(part for part in parts[1:] if part and part != "Skipped")
        lines.append(f"  skipped: {case.get('classname')}.{case.get('name')} ({parts[0]}): {reason or 'no reason given'}")
print(f"; {len(lines)} skipped:")
print("\n".join(lines), end="")
EOF
}

# Lists the tests of the GoogleTest command COMMAND... run in FOLDER.
list_tests() {
  local folder=$1
  shift
  local name
  name=$(basename "${@: -1}")
  if ! (cd "$folder" && timeout 600 "$@" --gtest_list_tests) > "$logs/$name.list" 2> "$logs/$name.list.errors"; then
    echo "FAILED: $name, listing its tests"
    cat "$logs/$name.list" >> "$logs/$name.list.errors"
    mv "$logs/$name.list.errors" "$logs/$name.list.failed"
  fi
}

# The commands to run, one a line, shell-quoted: the test folder, then the command.
commands=()
others=
if [ "${1:-}" = --build ]; then
  build=$2
  # A test that names a GoogleTest filter is one test of a program; the program is what comes before.
  listing=$(ctest --test-dir "$build" --show-only=json-v1 | python3 -c '
import json, re, shlex, sys
programs, others = {}, []
for test in json.load(sys.stdin)["tests"]:
    command = test.get("command", [])
    at = next((i for i, arg in enumerate(command) if arg.startswith("--gtest_filter=")), None)
    if at is None:
        others.append(re.escape(test["name"]))
        continue
    folder = next((p["value"] for p in test.get("properties", []) if p["name"] == "WORKING_DIRECTORY"), ".")
    programs.setdefault(shlex.join([folder] + command[:at]), None)
# The first line: a ctest pattern for the other tests, empty when there are none.
print("^(" + "|".join(others) + ")$" if others else "")
print("\n".join(programs))
')
  others=$(head -n 1 <<<"$listing")
  mapfile -t commands < <(tail -n +2 <<<"$listing")
else
  for program in "$@"; do
    program=$(realpath "$program")
    commands+=("$(printf '%q %q' "$(dirname "$program")" "$program")")
  done
fi

# Runs `$@` in the background, at most JOBS at a time (the other tests' ctest apart).
running=0
others_job=
start() {
  local finished
  while [ "$running" -ge "$jobs" ]; do
    wait -n -p finished
    [ "$finished" = "$others_job" ] || running=$((running - 1))
  done
  "$@" &
  running=$((running + 1))
}

words=()
for command in "${commands[@]}"; do
  [ -n "$command" ] || continue
  eval "words=($command)"
  start list_tests "${words[@]}"
done
wait
running=0
# The other tests, through ctest, beside the programs' shards: some take long mostly waiting (the
# portal's hundred starts), and would otherwise only start once the last shard ended.
if [ -n "$others" ]; then
  (
    status=0
    ctest --test-dir "$build" -R "$others" -j "$jobs" --output-on-failure --timeout 600 || status=$?
    echo "$status" > "$logs/others.status"
  ) > "$logs/others.log" 2>&1 &
  others_job=$!
fi

for command in "${commands[@]}"; do
  [ -n "$command" ] || continue
  eval "words=($command)"
  for ((shard = 0; shard < jobs; shard++)); do
    start run_shard "${words[0]}" "$shard" "$jobs" "${words[@]:1}"
  done
done
wait

failed=0
for log in "$logs"/*.failed; do
  [ -e "$log" ] || continue
  failed=1
  echo "== ${log##*/}"
  tail -n 200 "$log"
done
if [ -n "$others_job" ]; then
  cat "$logs/others.log"
  [ "$(cat "$logs/others.status" 2>/dev/null)" = 0 ] || failed=1
fi
exit "$failed"
