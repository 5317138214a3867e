#!/usr/bin/env bash
# Starts the real program under Xvfb, signed in with a local test account on a scratch data directory
# with the demonstration library, and writes one PNG per screen and sheet into docs/screenshots/.
#
#   scripts/screenshots.sh [build-dir]        (default: build; the program must be built)
#
# Everything runs in a private D-Bus session with its own Secret Service and a throw-away HOME, so
# nothing of the user's keyring or data is touched. Adding a picture is one line in the list at the
# end: `shot NAME [ACTION...]`, where each ACTION is one of
#   click X Y          a left click at (X, Y) in the window
#   drag X1 Y1 X2 Y2   a left-button drag from (X1, Y1) to (X2, Y2) in the window
#   key KEYS           xdotool key names, e.g. "Escape" or "ctrl+q"
#   wait SECONDS
# The actions run, the window (and what it shows over itself) is saved as docs/screenshots/NAME.png,
# and `reset` afterwards closes what the actions opened.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
program="$PWD/$build/src/app/ulv_fotos"
out="$PWD/docs/screenshots"
[ -x "$program" ] || { echo "Falta $program: compila primero (make build)." >&2; exit 1; }
# The programs that draw the screens on their own are built only for this.
cmake --build "$build" --target ulv_screenshots
mkdir -p "$out"

if [ -z "${ULV_SCREENSHOT_SESSION:-}" ]; then
  scratch=$(mktemp -d "${TMPDIR:-/tmp}/ulv-screenshots-XXXXXX")
  trap 'rm -rf "$scratch"' EXIT INT TERM
  mkdir -p -m 0700 "$scratch/home" "$scratch/run"
  export HOME="$scratch/home" XDG_DATA_HOME="$scratch/home/.local/share" XDG_CONFIG_HOME="$scratch/home/.config" \
    XDG_CACHE_HOME="$scratch/home/.cache" XDG_RUNTIME_DIR="$scratch/run" ULV_SCREENSHOT_SESSION="$scratch"
  exec dbus-run-session -- "$0" "$@"
fi

scratch=$ULV_SCREENSHOT_SESSION
head -c 24 /dev/urandom | base64 | gnome-keyring-daemon --unlock --components=secrets >/dev/null

# The signed-in account: its record in the keychain and its life profile in its data directory.
data="$scratch/data"
subject="screenshots"
printf '{"name":"Ana","subject":"%s","ulvID":"ana@ulvara.test","verifiedAt":800000000.0}' "$subject" |
  secret-tool store --label="ULV Fotos" xdg:schema local.ulvara.fotos.Keychain \
    service local.ulvara.fotos.ulvara-id-first-login account first-login
account_dir="$data/Accounts/$(printf '%s' "$subject" | sha256sum | cut -d' ' -f1)"
mkdir -p "$account_dir"
printf '{"birthday":-31622400.0}' >"$account_dir/life-profile.json"

display=":$((90 + RANDOM % 100))"
Xvfb "$display" -screen 0 1400x1000x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
export DISPLAY=$display
for _ in $(seq 50); do xdotool getmouselocation >/dev/null 2>&1 && break; sleep 0.1; done

"$program" --demo --data-dir "$data" >"$scratch/program.log" 2>&1 &
app=$!
finish() {
  kill "$app" 2>/dev/null || true
  wait "$app" 2>/dev/null || true
  kill "$xvfb" 2>/dev/null || true
}
trap finish EXIT
window=$(xdotool search --sync --onlyvisible --name '^ULV Fotos$' | head -1)
sleep 1.5

act() {
  case "$1" in
    click) xdotool mousemove --window "$window" "$2" "$3" click 1 ;;
    drag) xdotool mousemove --window "$window" "$2" "$3" mousedown 1 sleep 0.2 \
      mousemove --window "$window" "$4" "$5" sleep 0.2 mouseup 1 ;;
    key) xdotool key --clearmodifiers "$2" ;;
    wait) sleep "$2" ;;
  esac
}

shot() {
  local name=$1
  shift
  while [ $# -gt 0 ]; do
    case "$1" in
      click) act click "$2" "$3"; shift 3 ;;
      drag) act drag "$2" "$3" "$4" "$5"; shift 5 ;;
      key | wait) act "$1" "$2"; shift 2 ;;
      *) echo "Acción desconocida: $1" >&2; exit 1 ;;
    esac
    sleep 0.4
  done
  sleep 0.6
  eval "$(xdotool getwindowgeometry --shell "$window")"
  ffmpeg -loglevel error -y -f x11grab -draw_mouse 0 -video_size "${WIDTH}x${HEIGHT}" -i "$display+$X,$Y" -frames:v 1 \
    "$out/$name.png"
  echo "$out/$name.png"
}

reset() {
  xdotool key Escape
  sleep 0.3
}

# Window coordinates of the controls the shots use (the window is 1320 x 880; the menu bar is on top).
menu_help="80 12"
account_menu="1248 54"
create_menu="1291 48"

shot workspace-light
# The toolbar's two menus, each ending at its button inside the window.
shot account-menu click $account_menu
reset
shot create-menu click $create_menu
reset
shot about click $menu_help key Down key Return
reset
shot birthday-sheet click $account_menu key Down key Down key Return
reset
shot workspace-time click 90 227
# The folder choosers with their explanation inside: the library's from the sidebar's card, the
# inbox's from its "Carpeta…".
shot library-folder-chooser click 115 812
reset
shot inbox-folder-chooser click 1203 468
reset
# The timeline's scale buttons (Años, Meses, Días) and range toggle, and a range dragged over months.
shot timeline-years click 331 178
shot timeline-months click 381 178
shot timeline-days click 486 178
shot timeline-range click 381 178 click 1140 178 drag 420 330 1000 330
reset
shot workspace-dark click 90 188 click $account_menu key Down key Return

# The library's screens: the photo grid by months and by days, the archive with its folder open,
# the three story lists, an Event's page and the new-Moment form from the toolbar's menu; in the
# light appearance again.
act click $account_menu
sleep 0.4
act key Down
act key Return
sleep 0.6
shot library-months click 90 188
shot library-days click 636 98
shot archive click 90 643 click 290 232
shot moments click 90 487
shot events click 90 526
shot albums click 90 565
shot story-page click 90 526 click 450 260
# The page's "…" menu, which ends at the button's right edge, inside the window.
shot story-menu click 1251 118
reset
shot story-form click $create_menu click 1240 76
reset
# The People screen's "…" menu, at the window's right edge, inside the window.
shot people-menu click 90 305 click 1272 120
reset

# The organisation overlay cannot be reached from the demonstration library (organising is refused
# there): the window test draws it from the real root view over a store that is organising.
ULV_SCREENSHOT_DIR="$out" "$PWD/$build/tests/app/ulv_shell_tests" \
  --gtest_filter='WorkspaceTest.OverlayCoversTheWindowWhileWorkRuns' >/dev/null
echo "$out/overlay.png"
# A start whose library folder is gone: the demonstration opens, with the alert in front of it.
ULV_SCREENSHOT_DIR="$out" "$PWD/$build/tests/app/ulv_shell_tests" \
  --gtest_filter='WorkspaceTest.AnErrorOfTheStartOpensInFrontOfTheWindow' >/dev/null
echo "$out/start-alert.png"

# The launch gate's two steps and the sign-in sheet over the local portal: the sign-in test draws them
# from the real gate, web engine and portal, in its own private session.
ULV_SCREENSHOT_DIR="$out" "$PWD/tests/account/secret-service-session.sh" "$PWD/$build/tests/account/ulv_web_signin_tests" \
  --gtest_filter='GateSignIn.FirstLaunchLeadsThroughTheSheetAndTheBirthdayStep' >/dev/null 2>&1
printf '%s\n' "$out/gate-welcome.png" "$out/signin-sheet.png" "$out/gate-birthday.png"

# The photo detail screen (information panel, edit panel, a video), drawn from a scratch library.
"$PWD/$build/tests/detail/ulv_detail_screenshots" "$out" >/dev/null

# The inbox pane under the timeline, the organisation preview, the change history, the capture-date
# details, "Tu manera de organizar" and the inbox whose folder is gone, drawn from a scratch library
# and inbox of tagged photos (organising is refused in the demonstration library).
"$PWD/$build/tests/inbox/ulv_inbox_screenshots" "$out" >/dev/null
printf '%s\n' "$out/inbox-pane.png" "$out/inbox-pane-groups.png" "$out/capture-date-details.png" \
  "$out/preview-sheet.png" "$out/history-sheet.png" "$out/learned-inbox.png" "$out/inbox-missing-folder.png"

# The photo books: the shelf, the editor with its 3D book, a page mid-turn and the photo chooser with
# a tile's name, drawn from a scratch library.
"$PWD/$build/tests/books/ulv_books_screenshots" "$out" >/dev/null
printf '%s\n' "$out/books.png" "$out/book-editor.png" "$out/book-3d-turn.png" "$out/book-chooser.png"

# The map: the world, Mexico with its states, a chosen cluster with its gallery, a pin's callout,
# the route, "Satélite", and "En línea" without a connection, drawn from a scratch library of photos
# tagged with GPS by ExifTool.
"$PWD/$build/tests/map/ulv_map_screenshots" "$out" >/dev/null
printf '%s\n' "$out/map-world.png" "$out/map-mexico.png" "$out/map-cluster-gallery.png" "$out/map-callout.png" \
  "$out/map-route.png" "$out/map-satellite.png" "$out/map-online-unavailable.png"

# People: the People screen, a person's page and a face portrait, from the face package's sample
# photos analysed by the shipped networks (drawn faces and a stand-in when the package is absent).
"$PWD/$build/tests/faces/ulv_faces_screenshots" "$out" >/dev/null
printf '%s\n' "$out/people.png" "$out/people-erase-alert.png" "$out/person.png" "$out/face-portrait.png"

# Restoration: an aged scan before, with a stroke, and restored.
"$PWD/$build/tests/restoration/ulv_restoration_screenshots" "$out" >/dev/null
printf '%s\n' "$out/restoration-before.png" "$out/restoration-stroke.png" "$out/restoration-after.png"

# The studio: the sheet with its previews, its settings and a finished report.
"$PWD/$build/tests/studio/ulv_studio_screenshots" "$out" >/dev/null
printf '%s\n' "$out/studio-sheet.png" "$out/studio-settings.png" "$out/studio-report.png"

# Private sharing: the sheet with a zone and a face hidden, in both appearances, a zone being drawn,
# the share menu open on the prepared copies, and the sheet opened on a video alone.
"$PWD/$build/tests/sharing/ulv_sharing_screenshots" "$out" >/dev/null
printf '%s\n' "$out/sharing-sheet.png" "$out/sharing-sheet-dark.png" "$out/sharing-marking.png" "$out/sharing-menu.png" \
  "$out/sharing-videos.png"
