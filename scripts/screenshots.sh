#!/usr/bin/env bash
# Renders the installer window in its states, in English and in Chinese, under a private Xvfb
# into docs/screenshots/. Usage: scripts/screenshots.sh [build folder] (default: build).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
out=$root/docs/screenshots
cmake --build "$build" --target window_screenshots -j2 >/dev/null
program=$(find "$build" -type f -name window_screenshots -perm -u+x | head -n1)
[ -x "$program" ] || { echo "window_screenshots not built" >&2; exit 1; }

source "$root/tests/lib/xvfb.sh"
start_xvfb
trap stop_xvfb EXIT
mkdir -p "$out"
scratch=$(mktemp -d)
trap 'stop_xvfb; rm -rf "$scratch"' EXIT
export HOME=$scratch TMPDIR=$scratch XDG_RUNTIME_DIR=$scratch
chmod 700 "$scratch"

# LANGUAGE decides Qt's UI-language list on Linux: en_US gives en-US, zh_CN gives zh-CN.
for lang in en:en_US.UTF-8:en_US cn:zh_CN.UTF-8:zh_CN; do
  IFS=: read -r prefix locale language <<<"$lang"
  (cd "$scratch" && LANG=$locale LC_ALL=$locale LANGUAGE=$language "$program" "$out" "$prefix")
  (cd "$scratch" && LANG=$locale LC_ALL=$locale LANGUAGE=$language "$program" "$out" "$prefix" fatal)
done
ls -1 "$out"
