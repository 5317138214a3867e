#!/usr/bin/env bash
# The layer check passes on the program's own tree and fails on each kind of include that crosses the
# layers, planted in a small tree of its own.
#   check-layers-test.sh CHECK_SCRIPT SOURCE_ROOT
set -euo pipefail
check=$1
root=$2
scratch=$(mktemp -d "${TMPDIR:-/tmp}/ulv-layers-XXXXXX")
trap 'rm -rf "$scratch"' EXIT
failures=0

python3 "$check" "$root" >/dev/null || { echo "FAIL: the program's own tree crosses the layers"; python3 "$check" "$root"; exit 1; }

# plant FILE INCLUDE EXPECTATION: a tree whose only file is FILE with the include line.
plant() {
  local file=$1 line=$2 expected=$3 tree
  tree=$(mktemp -d "$scratch/tree-XXXXXX")
  mkdir -p "$tree/src/$(dirname "$file")"
  printf '%s\n' "$line" >"$tree/src/$file"
  if python3 "$check" "$tree" >"$tree/out" 2>&1; then outcome=pass; else outcome=fail; fi
  if [ "$outcome" != "$expected" ]; then
    echo "FAIL: $file with '$line': expected $expected, got $outcome"; cat "$tree/out"
    failures=$((failures + 1))
  fi
}

plant catalog/A.cpp '#include "store/PhotoStore.h"' fail              # up, in the core
plant media/A.cpp '#include "design/UlvaraPalette.h"' fail             # up, out of the engine
plant design/A.cpp '#include "app/RootView.h"' fail                    # up, into the shell
plant timeline/views/A.cpp '#include "inbox/views/ImportBrowser.h"' fail # sideways, feature to feature
plant detail/views/A.cpp '#include "library/LibraryTexts.h"' fail      # sideways, to another's model
plant library/A.cpp '#include "library/views/PhotoGrid.h"' fail        # a model includes its views
plant store/A.cpp '#include <QWidget>' fail                            # Widgets in the core
plant inbox/A.cpp '#include <QLabel>' fail                             # Widgets in a feature's model
plant elsewhere/A.cpp '#include "platform/Json.h"' fail                # a folder that is no layer
plant catalog/A.cpp '#include "platform/Json.h"' pass                  # down
plant timeline/views/A.cpp '#include "screens/ScreenRegistry.h"' pass # down, to the registry
plant library/views/A.cpp '#include "library/StoryLists.h"' pass      # views on their own model
plant app/A.cpp '#include "inbox/views/InboxScreens.h"' pass          # the shell knows every feature
plant inbox/views/A.cpp '#include <QLabel>' pass                      # Widgets in views

if [ "$failures" -ne 0 ]; then
  echo "$failures case(s) failed"
  exit 1
fi
echo "layer check: every planted case as expected"
