#!/usr/bin/env bash
# Runs the compiler through the compiler cache so that a build in any folder is served from it, also
# with clang's precompiled headers:
#   CompilerLauncher.sh CCACHE COMPILER ARG...
# A precompiled header records the absolute paths of the files it was made from, the folder it was
# made in and the folder it is written to, and the cache hashes its bytes into every file that uses
# it; made from the build folder, it would differ in every clone and nothing that uses it would ever
# be served to another clone. So the header and the project's files the flags name (the sanitizer
# ignore list) are copied into a folder named after their contents, the header is made there, and
# the files that use it name it there. The header includes system headers only, so it is made without
# the project's include folders. ULV_PCH_HEADER names the project's header.
set -euo pipefail
ccache=$1
shift

# The copy of a project file in the folder named after its contents; made once, never changed (a
# precompiled header checks the size of each file it was made from).
fixed_copy() {
  local file=$1 sum folder
  sum=$(sha256sum "$file")
  folder="${XDG_CACHE_HOME:-${HOME:-/tmp}/.cache}/ulv-fotos-build/${sum:0:16}"
  if [ ! -e "$folder/${file##*/}" ]; then
    mkdir -p "$folder"
    local temporary
    temporary=$(mktemp "$folder/.copy.XXXXXX")
    cat "$file" > "$temporary"
    mv -f "$temporary" "$folder/${file##*/}"
  fi
  fixed=$folder/${file##*/}
}

args=()
makes_header=0
uses_header=0
build_header=
for arg in "$@"; do
  case $arg in
    -fsanitize-ignorelist=*)
      fixed_copy "${arg#*=}"
      arg="-fsanitize-ignorelist=$fixed"
      ;;
    -emit-pch) makes_header=1 ;;
    -include-pch) uses_header=1 ;;
    */cmake_pch.hxx) build_header=$arg ;;
  esac
  args+=("$arg")
done

if [ -z "$build_header" ] || [ -z "${ULV_PCH_HEADER:-}" ]; then
  exec "$ccache" "${args[@]}"
fi

# The header as the build includes it: the project's header, marked as a system header.
fixed_copy "$ULV_PCH_HEADER"
folder=${fixed%/*}
header=$folder/cmake_pch.hxx
if [ ! -e "$header" ]; then
  # The empty file the header is made from first: once the header is there, both are.
  [ -e "$folder/cmake_pch.hxx.cxx" ] || : > "$folder/cmake_pch.hxx.cxx"
  temporary=$(mktemp "$folder/.copy.XXXXXX")
  printf '#pragma clang system_header\n#include "%s"\n' "${ULV_PCH_HEADER##*/}" > "$temporary"
  mv -f "$temporary" "$header"
fi

if [ "$uses_header" = 1 ] && [ "$makes_header" = 0 ]; then
  for i in "${!args[@]}"; do
    case ${args[$i]} in
      "$build_header") args[i]=$header ;;
      # This cache's version hashes the header's path as given; relative to the build folder it is
      # the same in every clone.
      "$PWD"/*.pch) args[i]=${args[$i]#"$PWD"/} ;;
    esac
  done
  exec "$ccache" "${args[@]}"
fi

# Making the header: in its folder, without the project's include folders and path mapping, written
# beside it and then moved where the build expects it.
made=()
output=
expect=
for ((i = 0; i < ${#args[@]}; i++)); do
  arg=${args[$i]}
  case $arg in
    -I) i=$((i + 1)) ;;
    -I* | -ffile-prefix-map=* | -fdebug-prefix-map=* | -fmacro-prefix-map=*) ;;
    -o)
      i=$((i + 1))
      output=$(realpath -m "${args[$i]}")
      mkdir -p "$folder/made"
      expect=$(mktemp "$folder/made/XXXXXX.pch")
      made+=(-o "$expect")
      ;;
    -MF)
      i=$((i + 1))
      made+=(-MF "$(realpath -m "${args[$i]}")")
      ;;
    */cmake_pch.hxx.cxx) made+=("$folder/cmake_pch.hxx.cxx") ;;
    "$build_header") made+=("$header") ;;
    *) made+=("$arg") ;;
  esac
done
if (cd "$folder" && "$ccache" "${made[@]}"); then
  mv -f "$expect" "$output"
else
  status=$?
  rm -f "$expect"
  exit "$status"
fi
