#!/usr/bin/env bash
# Configures and builds into build/ (or $YORV_BUILD_DIR). Extra arguments go to CMake's
# configure step, for example -DYORV_SANITIZE=ON.
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${YORV_BUILD_DIR:-build}
# Builds in different folders share ccache entries: paths are hashed relative to the tree.
export CCACHE_BASEDIR="$PWD"
export CCACHE_NOHASHDIR=1
if [ ! -f "$build_dir/build.ninja" ] || [ $# -gt 0 ]; then
  cmake -S . -B "$build_dir" -G Ninja "$@"
fi
cmake --build "$build_dir"
