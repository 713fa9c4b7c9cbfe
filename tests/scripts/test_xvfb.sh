#!/usr/bin/env bash
# The tests' private X server accepts every client, including one that connects just as the
# previous last client left (the moment a resetting server refuses connections).
set -u
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../lib/xvfb.sh"
trap stop_xvfb EXIT
start_xvfb
refused=0
for _ in $(seq 1 300); do
  xdotool getdisplaygeometry >/dev/null 2>&1 || refused=$((refused + 1))
done
if [ "$refused" -ne 0 ]; then
  echo "FAIL: $refused of 300 successive clients were refused by display $DISPLAY"
  exit 1
fi
echo "300 successive clients connected to display $DISPLAY"
