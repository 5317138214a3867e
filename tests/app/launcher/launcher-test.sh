#!/usr/bin/env bash
# The program's launcher (src/app/main.cpp), with a program library that prints what it was started
# with: it links no Qt, starts the program with the huge-page heap set (keeping other glibc settings),
# by its own name, with its arguments, gives the processes the program starts the user's own glibc
# settings, hands back its exit code, says so when the library is missing, and starts the program
# as well when it is itself started through the dynamic loader.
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
grep -Fqx "executable $(readlink -f "$launcher")" <<<"$out" || fail "the program took another file for its own: $out"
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

# Started through the dynamic loader (as on a drive mounted noexec) the process's executable is the
# loader: the program still starts, beside the launcher, with its arguments and the user's own glibc
# settings, takes the launcher for its own file (its modules and resources lie beside it), and the
# loader never takes the arguments for its own.
loader=$(readelf -l "$launcher" | sed -n 's/.*Requesting program interpreter: \(.*\)]/\1/p')
if [ -z "$loader" ]; then
  fail "the launcher names no dynamic loader"
else
  out=$(env GLIBC_TUNABLES=glibc.malloc.arena_max=2 "$loader" "$launcher" first "two words" 2>&1); code=$?
  [ "$code" = 7 ] || fail "through the loader: exit code $code, not the program's 7: $out"
  [ "$(grep '^argument' <<<"$out")" = $'argument first\nargument two words' ] || fail "through the loader, arguments: $out"
  grep -Fqx "child GLIBC_TUNABLES=glibc.malloc.arena_max=2" <<<"$out" || fail "through the loader, a child was given: $out"
  grep -Fqx "executable $(readlink -f "$launcher")" <<<"$out" || fail "through the loader, the program took another file for its own: $out"
fi

alone=$(mktemp -d)
trap 'rm -rf "$alone"' EXIT
cp "$launcher" "$alone/"
message=$("$alone/$(basename "$launcher")" 2>&1 >/dev/null); code=$?
[ "$code" = 1 ] || fail "without its program library: exit code $code"
grep -q 'no pudo cargar el programa' <<<"$message" || fail "without its program library: $message"

[ "$failed" = 0 ] && echo "The launcher starts its program as it should."
exit "$failed"
