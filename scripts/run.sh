#!/usr/bin/env bash
# Installs what is missing, builds, and starts the editor (with FILE when given). Without a
# display it runs under a virtual X display.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/build.sh
binary=${YORV_BUILD_DIR:-build}/app/yorv
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  exec xvfb-run -a -s "-screen 0 1600x1000x24" "$binary" "$@"
fi
exec "$binary" "$@"
