#!/usr/bin/env bash
# Installs what is missing, builds, and starts the editor (with FILE when given). Without a
# display it runs under a virtual X display.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/build.sh
binary=${YORV_BUILD_DIR:-build}/app/yorv
# Chromium (diagrams, video players) refuses to start as root with its sandbox on.
if [ "$(id -u)" -eq 0 ]; then
  export QTWEBENGINE_DISABLE_SANDBOX=1
fi
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  exec xvfb-run -a -s "-screen 0 1600x1000x24" "$binary" "$@"
fi
exec "$binary" "$@"
