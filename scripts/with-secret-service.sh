#!/usr/bin/env bash
# Runs a command inside a private D-Bus session with an unlocked gnome-keyring as its Secret
# Service, and HOME in a temporary folder, so that tests can use a real OS secret store without
# touching the user's own keyring. Usage: scripts/with-secret-service.sh COMMAND [ARGS...]
set -euo pipefail
if [ $# -eq 0 ]; then
  echo "usage: $0 COMMAND [ARGS...]" >&2
  exit 2
fi
if [ "${YORV_IN_SECRET_SERVICE:-}" != 1 ]; then
  for tool in dbus-run-session gnome-keyring-daemon gdbus; do
    if ! command -v "$tool" >/dev/null; then
      echo "with-secret-service: $tool is missing (see scripts/install-deps.sh)" >&2
      exit 1
    fi
  done
  export YORV_IN_SECRET_SERVICE=1
  exec dbus-run-session -- "$0" "$@"
fi

# Inside the private session bus.
private_home=$(mktemp -d "${TMPDIR:-/tmp}/yorv-keyring-home.XXXXXX")
export HOME="$private_home"
export XDG_DATA_HOME="$private_home/.local/share"
export XDG_CONFIG_HOME="$private_home/.config"
export XDG_CACHE_HOME="$private_home/.cache"
export XDG_RUNTIME_DIR="$private_home/runtime"
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
keyring_pid=""
cleanup() {
  if [ -n "$keyring_pid" ]; then kill "$keyring_pid" 2>/dev/null || true; fi
  rm -rf "$private_home"
}
trap cleanup EXIT

# The daemon reads the login password on standard input, creates and unlocks the login keyring.
eval "$(printf 'yorv-test-keyring\n' | gnome-keyring-daemon --unlock --components=secrets)"
keyring_pid="${GNOME_KEYRING_PID:-}"
# Without this wait about one run in thirty races a second daemon.
gdbus wait --session --timeout 10 org.freedesktop.secrets
export YORV_REQUIRE_SECRET_SERVICE=1
"$@"
