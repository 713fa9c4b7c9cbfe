#!/bin/sh
# Remakes the window's pictures in src/window/resources/image/ from generate_artwork.cpp.
# Needs Qt 5 development files and the Noto CJK fonts (scripts/packages/window.txt).
set -eu
here=$(cd "$(dirname "$0")" && pwd)
out=${1:-$here/../../src/window/resources/image}
build=$(mktemp -d)
trap 'rm -rf "$build"' EXIT
cmake -S "$here" -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" >/dev/null
mkdir -p "$out"
QT_QPA_PLATFORM=offscreen "$build/generate_artwork" "$out"
