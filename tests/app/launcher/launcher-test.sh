#!/usr/bin/env bash
# The program's launcher (src/app/main.cpp), with a program library that prints what it was started
# with: it links no Qt, starts the program with the huge-page heap set (keeping other glibc settings),
# by its own name, with its arguments, gives the processes the program starts the user's own glibc
# settings, hands back its exit code, and says so when the library is missing.
#
#   launcher-test.sh <launcher>
set -uo pipefail
launcher=$1
failed=0
fail() { echo "FAILED: $*" >&2; failed=1; }

if readelf -d "$launcher" | grep NEEDED | grep -q -e 'libQt' -e 'ulv'; then
  fail "the launcher links more than the C library: $(readelf -d "$launcher" | grep NEEDED)"
fi

out=$(env -u GLIBC_TUNABLES "$launcher" first "two words"); code=$?
[ "$code" = 7 ] || fail "exit code $code, not the program's 7"
grep -qx "name $(basename "$launcher" | cut -c1-15)" <<<"$out" || fail "the process lost its name: $out"
[ "$(grep '^argument' <<<"$out")" = $'argument first\nargument two words' ] || fail "arguments: $out"

# The user's GLIBC_TUNABLES ("unset" for none), what the program starts with, and what a process it
# starts is given: the user's own setting, as it was.
while IFS='|' read -r user started child; do
  if [ "$user" = unset ]; then
    out=$(env -u GLIBC_TUNABLES "$launcher")
  else
    out=$(env GLIBC_TUNABLES="$user" "$launcher")
  fi
  grep -Fqx "started GLIBC_TUNABLES=$started" <<<"$out" || fail "user's setting '$user': the program started with: $out"
  grep -Fqx "child $child" <<<"$out" || fail "user's setting '$user': a child was given: $out"
done <<'CASES'
unset|glibc.malloc.hugetlb=1|
|glibc.malloc.hugetlb=1|GLIBC_TUNABLES=
glibc.malloc.arena_max=2|glibc.malloc.arena_max=2:glibc.malloc.hugetlb=1|GLIBC_TUNABLES=glibc.malloc.arena_max=2
glibc.malloc.hugetlb=0|glibc.malloc.hugetlb=0|GLIBC_TUNABLES=glibc.malloc.hugetlb=0
CASES

alone=$(mktemp -d)
trap 'rm -rf "$alone"' EXIT
cp "$launcher" "$alone/"
message=$("$alone/$(basename "$launcher")" 2>&1 >/dev/null); code=$?
[ "$code" = 1 ] || fail "without its program library: exit code $code"
grep -q 'no pudo cargar el programa' <<<"$message" || fail "without its program library: $message"

[ "$failed" = 0 ] && echo "The launcher starts its program as it should."
exit "$failed"
