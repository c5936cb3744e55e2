#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test through CTest on the offscreen
# platform. Extra arguments go to ctest (for example -R tst_core).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/build.sh
export QT_QPA_PLATFORM=offscreen
export QTWEBENGINE_DISABLE_SANDBOX=1
export QT_LOGGING_RULES="qt.qml.compiler=false"
# The suite runs inside a private D-Bus session with its own unlocked Secret Service (and a
# temporary HOME), so the token-storage tests use a real OS secret store.
exec bash scripts/with-secret-service.sh \
  ctest --test-dir "${YORV_BUILD_DIR:-build}" --output-on-failure -j2 "$@"
