#!/usr/bin/env bash
# Sets up the machine, builds the installer and runs it: in a real window when a display is
# there, else under Xvfb.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh"
"$root/scripts/build.sh"
build=${BUILD_DIR:-$root/build}
if [ -n "${DISPLAY:-}" ]; then
  exec "$build/src/app/InstallWizard" "$@"
fi
exec xvfb-run -a -s "-screen 0 1280x800x24" "$build/src/app/InstallWizard" "$@"
