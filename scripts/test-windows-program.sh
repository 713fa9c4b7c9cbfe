#!/usr/bin/env bash
# The Windows program: builds (or reuses) the Windows dependencies, builds and signs the shipped
# InstallWizard.exe and its staging variant, and runs the staging variant's main job and its rows
# under wine (tests/e2e/windows). Exits non-zero when the build or any row fails.
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

echo "== Windows program: shipped build"
shipped=$("$root/scripts/build-windows.sh" | tail -n1) || { echo "the shipped Windows build failed"; exit 1; }
echo "shipped: $shipped"
echo "== Windows program: staging build"
staged=$(STAGING=1 "$root/scripts/build-windows.sh" | tail -n1) || { echo "the staging Windows build failed"; exit 1; }
echo "staging: $staged"

echo "== Windows program: main job and rows under wine"
ctest --test-dir "$(dirname "$(dirname "$staged")")" --output-on-failure -j2 ${WINE_CTEST_ARGS:-}
