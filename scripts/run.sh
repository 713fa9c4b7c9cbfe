#!/usr/bin/env bash
# Sets up the machine, builds everything and runs the installer's main job against a local
# release service (scripts/demo.sh): in a real window when a display is there, else under Xvfb.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh"
"$root/scripts/build.sh"
exec "$root/scripts/demo.sh" "$@"
