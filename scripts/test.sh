#!/usr/bin/env bash
# Sets up the machine, builds everything and runs every test. Exits non-zero when any test fails.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh"
"$root/scripts/build.sh"
build=${BUILD_DIR:-$root/build}
cd "$build"
ctest --output-on-failure -j"$(nproc)" ${CTEST_ARGS:-}
# The Windows implementation of the platform layer, cross-built with mingw-w64 and run under wine.
"$root/scripts/test-windows.sh"
# The Windows program itself (built from Debian's sources once per machine), run under wine.
"$root/scripts/test-windows-program.sh"
