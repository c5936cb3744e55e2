#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test through CTest on the offscreen
# platform. Extra arguments go to ctest (for example -R tst_core).
#
#   scripts/test.sh --sanitize [ctest args]
#       builds into build-asan with AddressSanitizer and UndefinedBehaviorSanitizer as a Debug
#       build (assertions on, Qt's included) and runs the same tests there; the first report
#       stops the run.
set -euo pipefail
cd "$(dirname "$0")/.."
sanitize=0
if [ "${1:-}" = "--sanitize" ]; then
  sanitize=1
  shift
fi
bash scripts/install-deps.sh
if ((sanitize)); then
  export YORV_BUILD_DIR=${YORV_BUILD_DIR:-build-asan}
  bash scripts/build.sh -DYORV_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug
  # QtWebEngine frees a WebContentsAdapter with a mismatched delete inside the library itself;
  # that one check is off so that it cannot hide faults of ours. Leaks are reported except those
  # allocated inside three system libraries that never free their singletons
  # (scripts/lsan-suppressions.txt).
  export ASAN_OPTIONS="halt_on_error=1:new_delete_type_mismatch=0"
  export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
  export LSAN_OPTIONS="suppressions=$PWD/scripts/lsan-suppressions.txt:print_suppressions=0"
else
  bash scripts/build.sh
fi
export QT_QPA_PLATFORM=offscreen
export QTWEBENGINE_DISABLE_SANDBOX=1
export QT_LOGGING_RULES="qt.qml.compiler=false"
# The suite runs inside a private D-Bus session with its own unlocked Secret Service (and a
# temporary HOME), so the token-storage tests use a real OS secret store.
exec bash scripts/with-secret-service.sh \
  ctest --test-dir "${YORV_BUILD_DIR:-build}" --output-on-failure -j2 "$@"
