#!/usr/bin/env bash
# Sets up the machine, builds the installer and the tools its main job needs, and runs that job
# against a local release service (scripts/demo.sh): in a real window when a display is there,
# else under Xvfb.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh"
# Only what the main job runs: the installer, the sample package's launcher and thumbnail
# provider, and the registry dump (the tests are built by scripts/test.sh).
"$root/scripts/build.sh" InstallWizard mirova_sample_launcher mra_thumbnail_provider regdump
exec "$root/scripts/demo.sh" "$@"
