#!/usr/bin/env bash
# Opens the ULV Fotos window from a build folder: starts the local account portal when the build
# signs in with it and it is not running, and a private Secret Service (D-Bus session bus and
# gnome-keyring) when the session has none. Usage: scripts/run-app.sh [build folder] [program options]
#
# The private keyring is unlocked with a password generated once (32 random bytes, Base64) and kept
# in "$XDG_DATA_HOME/ulv-fotos-keyring/password", readable by the user only; its keyring files live
# beside it, apart from any keyring of the user's desktop.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
shift || true

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "No hay pantalla (ni DISPLAY ni WAYLAND_DISPLAY): ULV Fotos necesita una para abrir su ventana." >&2
  exit 1
fi

app=${ULV_APP:-}
if [ -z "$app" ]; then
  app=$(find "$build/src/app" -maxdepth 1 -type f -perm -u+x 2>/dev/null | sort | head -n 1 || true)
fi
if [ -z "$app" ] || [ ! -x "$app" ]; then
  echo "No se encontró el programa en $build/src/app: la construcción no terminó (make build)." >&2
  exit 1
fi

data_home=${XDG_DATA_HOME:-$HOME/.local/share}

# The local account portal, for builds whose account hosts lie under ".test".
portal_host=$(sed -n 's/^ULV_ACCOUNT_PORTAL_HOST:STRING=//p' "$build/CMakeCache.txt" 2>/dev/null || true)
if [[ "${portal_host:-id.ulvara.test}" == *.test ]]; then
  state=${ULV_PORTAL_STATE_DIR:-$data_home/ulv-portal}
  mkdir -p -m 0700 "$state"
  # The portal holds this lock for as long as it runs.
  (umask 077 && : >>"$state/portal.lock")
  if flock -n "$state/portal.lock" true 2>/dev/null; then
    echo "Iniciando el portal de cuentas local…"
    # The portal says "ready" on the pipe read here once it listens and has written its endpoint
    # file, and closes it; a portal that leaves first closes it by leaving. That is what is waited
    # for, however long a busy machine makes it take, not the endpoint file (a previous run leaves
    # one) and never the portal's lock, which a portal finding it held for an instant would take for
    # another portal's, and leave.
    exec {word}< <(exec nohup "$build/portal/ulv_portal" --state-dir "$state" --ready-fd 3 \
      3>&1 >"$state/portal.log" 2>&1 </dev/null)
    portal=$!
    said=
    until read -r -t 10 said <&"$word"; do
      # Read nothing: the pipe was closed (the portal left), or ten seconds passed without a word
      # while it still runs.
      [ $? -gt 128 ] || break
      echo "El portal de cuentas local sigue arrancando…"
    done
    exec {word}<&-
    if [ "$said" != ready ]; then
      # It has left; one that left finding another running (started meanwhile) is no failure: once
      # it has gone, its lock may be asked about.
      wait "$portal" || true
      if flock -n "$state/portal.lock" true 2>/dev/null; then
        echo "El portal de cuentas local no arrancó; mira $state/portal.log." >&2
        exit 1
      fi
    fi
  fi
fi

has_secret_service() {
  [ -n "${DBUS_SESSION_BUS_ADDRESS:-}" ] || return 1
  local names
  names=$(dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
    org.freedesktop.DBus.ListNames 2>/dev/null; dbus-send --session --print-reply --dest=org.freedesktop.DBus \
    /org/freedesktop/DBus org.freedesktop.DBus.ListActivatableNames 2>/dev/null) || true
  grep -q '"org.freedesktop.secrets"' <<<"$names"
}

if has_secret_service; then
  exec "$app" "$@"
fi

keyring=$data_home/ulv-fotos-keyring
mkdir -p -m 0700 "$keyring"
if [ ! -s "$keyring/password" ]; then
  (umask 077 && head -c 32 /dev/urandom | base64 >"$keyring/password")
fi
echo "No hay un servicio de secretos en esta sesión: se inicia uno propio para ULV Fotos."
exec dbus-run-session -- bash -c '
  XDG_DATA_HOME="$1" gnome-keyring-daemon --unlock --components=secrets <"$1/password" >/dev/null
  shift
  exec "$@"' ulv-fotos "$keyring" "$app" "$@"
