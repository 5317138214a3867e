#!/bin/sh
# Runs a command in a private D-Bus session with an unlocked gnome-keyring Secret Service and a
# throw-away HOME, so that tests of the keychain and the web sign-in touch nothing of the user's.
# The keyring's password is random and lives only as long as the session.
set -eu
home=$(mktemp -d "${TMPDIR:-/tmp}/ulv-session-XXXXXX")
trap 'rm -rf "$home"' EXIT INT TERM
mkdir -p -m 0700 "$home/run"
export HOME="$home" XDG_DATA_HOME="$home/.local/share" XDG_CONFIG_HOME="$home/.config" \
  XDG_CACHE_HOME="$home/.cache" XDG_RUNTIME_DIR="$home/run"
if [ "$(id -u)" -eq 0 ] && [ -z "${QTWEBENGINE_CHROMIUM_FLAGS:-}" ]; then
  # Chromium's sandbox refuses to run as root; CI runs as root.
  export QTWEBENGINE_CHROMIUM_FLAGS="--no-sandbox --disable-gpu"
fi
status=0
dbus-run-session -- sh -c '
  head -c 24 /dev/urandom | base64 | gnome-keyring-daemon --unlock --components=secrets >/dev/null
  exec "$@"' ulv-session "$@" || status=$?
exit "$status"
