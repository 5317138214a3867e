#!/usr/bin/env bash
# The sign-in module takes everything the launch gate's views build on from the program library, which
# exports it (src/account/CMakeLists.txt, app/LaunchGateView.cpp). Every symbol the module cannot find
# in its own libraries must be one the program library defines, or a signed-out start could not show
# the gate.
#
#   sign-in-module-symbols.sh <program library> <module>
set -euo pipefail
program=$1
module=$2
needed=$(LC_ALL=C ldd -r "$module" 2>&1 | sed -n 's/^undefined symbol: \([^[:space:]]*\).*/\1/p' | sort -u)
if [ -z "$needed" ]; then
  echo "The module needs nothing of the program: is it the sign-in module?" >&2
  exit 1
fi
missing=$(comm -23 <(printf '%s\n' "$needed") <(nm -D --defined-only "$program" | awk '{print $3}' | sort -u))
if [ -n "$missing" ]; then
  echo "The program does not export what the sign-in module needs:" >&2
  printf '%s\n' "$missing" | c++filt >&2
  exit 1
fi
echo "$(printf '%s\n' "$needed" | wc -l) symbols of the program used by the module, all exported."
