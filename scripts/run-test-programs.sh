#!/usr/bin/env bash
# Runs GoogleTest programs whole, each split into as many shards as there are jobs, that many at a time:
#   scripts/run-test-programs.sh JOBS PROGRAM...
# Under the sanitizers a test process takes about half a second to start and to check for leaks at its
# end, so one process per test (what ctest does) spends most of the run starting processes. Each shard
# runs in its program's folder, as ctest runs it. Every failing shard's output is printed; the exit
# status is 1 when any failed.
set -euo pipefail
jobs=$1
shift
logs=$(mktemp -d)
trap 'rm -rf "$logs"' EXIT

run_shard() {
  local program=$1 shard=$2 shards=$3 logs=$4
  local log
  log="$logs/$(basename "$program").$shard.log"
  if (cd "$(dirname "$program")" && GTEST_TOTAL_SHARDS=$shards GTEST_SHARD_INDEX=$shard \
    timeout 1800 "$program" --gtest_brief=1) > "$log" 2>&1; then
    echo "passed: $(basename "$program") shard $((shard + 1))/$shards: $(grep -o '[0-9]* tests\? from [0-9]* test suites\? ran' "$log" || true)"
  else
    echo "FAILED: $(basename "$program") shard $((shard + 1))/$shards"
    mv "$log" "$log.failed"
  fi
}
export -f run_shard

for program in "$@"; do
  for ((shard = 0; shard < jobs; shard++)); do
    printf '%s\n%s\n' "$(realpath "$program")" "$shard"
  done
done | xargs -d '\n' -n 2 -P "$jobs" bash -c 'run_shard "$0" "$1" '"$jobs"' '"$logs"

failed=0
for log in "$logs"/*.failed; do
  [ -e "$log" ] || continue
  failed=1
  echo "== ${log##*/}"
  tail -n 200 "$log"
done
exit "$failed"
