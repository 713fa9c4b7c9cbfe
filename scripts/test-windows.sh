#!/usr/bin/env bash
# Cross-builds the Windows implementation of the platform layer, its tests, their fixture
# libraries and the installer's Windows resources with mingw-w64, and runs the tests under wine in
# a throwaway wine prefix inside the build folder. Ends with "N passed, M failed" and a non-zero
# exit code when anything failed.
#   WIN_BUILD_DIR   build folder (default: build-win in the source tree)
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${WIN_BUILD_DIR:-$root/build-win}

finish() {
  echo "Windows platform tests: $1 passed, $2 failed${3:+ ($3)}"
  [ "$2" -eq 0 ]
  exit $?
}

echo "== Windows platform layer: cross build (mingw-w64)"
if ! cmake -S "$root" -B "$build" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64.cmake" \
       -DMIROVA_PLATFORM_ONLY=ON -DCMAKE_BUILD_TYPE=Release >/dev/null \
   || ! cmake --build "$build" -j"$(nproc)"; then
  finish 0 1 "cross build failed"
fi

# Console programs need no display; keep wine away from any X server and from fetching its
# optional .NET and HTML runtimes while the prefix is made.
unset DISPLAY WAYLAND_DISPLAY
export WINEPREFIX="$build/wineprefix" WINEARCH=win64 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  echo "== creating the wine prefix $WINEPREFIX"
  wineboot -i >/dev/null 2>&1 || finish 0 1 "wineboot failed"
  wineserver -w
fi

echo "== running the tests under wine"
results="$build/wintest-results.txt"
rm -f "$results"
MIROVA_TEST_LOG="$results" ctest --test-dir "$build" --output-on-failure -j2
ctest_status=$?
# This prefix's wine server and anything left running in it.
wineserver -k 2>/dev/null || true

passed=$(grep -c '^PASS ' "$results" 2>/dev/null || true)
failed=$(grep -c '^FAIL ' "$results" 2>/dev/null || true)
passed=${passed:-0}
failed=${failed:-0}
if [ "$ctest_status" -ne 0 ] && [ "$failed" -eq 0 ]; then
  # A test program that crashed or timed out before reporting a case.
  finish "$passed" 1 "a test program did not finish, see the ctest output above"
fi
finish "$passed" "$failed"
