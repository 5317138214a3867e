#!/usr/bin/env bash
# Runs the benchmarks of a build folder (default: build) and prints their console report.
# Extra arguments go to Google Benchmark, e.g. --benchmark_filter=Index.
set -euo pipefail
build=${1:-build}
shift || true
exec "$build/bench/ulv_bench" --benchmark_counters_tabular=false "$@"
