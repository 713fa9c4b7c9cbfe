#!/usr/bin/env bash
# Configures and builds the project into build/ (or $BUILD_DIR): everything, or only the targets
# named on the command line (the main job needs the program and three tools, not the tests).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build}
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=${BUILD_TYPE:-RelWithDebInfo} -DMIROVA_STAGING=ON >/dev/null
targets=()
for target in "$@"; do
  targets+=(--target "$target")
done
cmake --build "$build" -j"$(nproc)" "${targets[@]+"${targets[@]}"}"
