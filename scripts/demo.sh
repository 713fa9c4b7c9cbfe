#!/usr/bin/env bash
# The installer's main job on a local release service: builds the sample package, serves it with
# nginx on loopback (release answer and byte ranges) next to the analytics collector, runs
# InstallWizard against them in a throwaway HOME and shows what the installation did.
#
#   scripts/demo.sh                 in a real window when DISPLAY is set (you click), else under
#                                   Xvfb, driven with xdotool (terms, install, run)
#   DEMO_KEEP_HOME=1 scripts/demo.sh   install into your own HOME instead of a throwaway one
#   DEMO_WORK=DIR                   keep everything in DIR (default: a new folder under /tmp)
# Exits non-zero when the installation did not complete.
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build}
source "$root/tests/lib/stage.sh"
source "$root/tests/lib/drive.sh"
source "$root/tests/lib/xvfb.sh"

work=${DEMO_WORK:-$(mktemp -d /tmp/mirova-demo.XXXXXX)}
mkdir -p "$work"
work=$(cd "$work" && pwd)
shots="$work/screenshots"
mkdir -p "$shots"
STAGE_KEEP_HOME=${DEMO_KEEP_HOME:-0}
interactive=0
[ -n "${DISPLAY:-}" ] && [ "${DEMO_HEADLESS:-0}" != 1 ] && interactive=1

finish() {
  [ -n "${installer_pid:-}" ] && kill "$installer_pid" 2>/dev/null
  [ -n "${launcher_pids:-}" ] && kill $launcher_pids 2>/dev/null
  stage_down
  [ "$interactive" = 1 ] || stop_xvfb
}
trap finish EXIT

echo "== staging world in $work"
cmake --build "$build" --target mirova_sample_launcher mra_thumbnail_provider regdump >/dev/null || exit 1
stage_up "$work" "$build" || { echo "could not start the staging world"; exit 1; }
echo "release service: $STAGE_RELEASE_URL"
echo "package:         $STAGE_PACKAGE"
echo "collector:       $MIROVA_GA_URL (events in $STAGE_EVENTS)"
export LANGUAGE=${DEMO_LANGUAGE:-en_US} LANG=C.UTF-8

# With administrator rights the installer starts the launcher only as the desktop user who
# elevated it, never as root: run as root, the account that ran sudo (or "nobody") is that user,
# with a way down to the throwaway folders.
if [ "$(id -u)" = 0 ]; then
  export SUDO_UID=${SUDO_UID:-65534} SUDO_GID=${SUDO_GID:-65534}
  dir=$work; while [ "$dir" != / ]; do chmod a+x "$dir"; dir=$(dirname "$dir"); done
fi

outcome=timeout
if [ "$interactive" = 1 ]; then
  echo "== InstallWizard is open: tick the terms, install, then press \"Run Mirova Render\""
  "$build/src/app/InstallWizard"
  launcher_pids=$(pgrep -f 'mirova_launcher.exe' || true)
  outcome=unknown
else
  start_xvfb
  "$build/src/app/InstallWizard" & installer_pid=$!
  if wid=$(installer_window 30); then
    sleep 1
    screenshot "$wid" "$shots/1-ready.png"
    click_at "$wid" $POINT_TERMS
    sleep 0.3
    screenshot "$wid" "$shots/2-terms-ticked.png"
    click_at "$wid" $POINT_INSTALL
    sleep 0.5
    screenshot "$wid" "$shots/3-started.png"
    outcome=$(SHOTS=$shots wait_for_outcome "$wid" 300)
    screenshot "$wid" "$shots/4-$outcome.png"
    if [ "$outcome" = complete ]; then
      click_at "$wid" $POINT_LAUNCH
      for _ in $(seq 1 100); do kill -0 "$installer_pid" 2>/dev/null || break; sleep 0.1; done
      wait "$installer_pid"; echo "installer exit code: $?"
      installer_pid=
      sleep 2
      launcher=$(xdotool search --onlyvisible --name 'Mirova Render' 2>/dev/null | head -n1)
      [ -n "$launcher" ] && screenshot "$launcher" "$shots/5-launcher.png"
      launcher_pids=$(pgrep -f 'mirova_launcher.exe' || true)
    fi
  else
    echo "the installer window did not appear"
  fi
fi

echo
echo "== outcome: $outcome"
install_dir=$(dirname "$(find "$HOME" "${MIROVA_SYSTEM_ROOT:-/nonexistent}" -name mirova_launcher.exe -path '*Mirova Render*' 2>/dev/null | head -n1)" 2>/dev/null)
echo "== install folder: $install_dir"
[ -d "$install_dir" ] && (cd "$install_dir" && find . -maxdepth 3 | sort | head -n 60)
echo "== configuration folder(s)"
find "$HOME" "${MIROVA_SYSTEM_ROOT:-/nonexistent}" -type d -name MirovaConfig 2>/dev/null | while read -r c; do
  (cd "$c" && find . -mindepth 1 | sort | head -n 40 | sed "s|^\.|$c|")
done
echo "== registry store"
"$build/tools/regdump/regdump"
echo "== shortcuts"
find "$HOME" "${MIROVA_SYSTEM_ROOT:-/nonexistent}" -name '*Mirova*' -type l 2>/dev/null | while read -r l; do echo "$l -> $(readlink "$l")"; done
echo "== events at the collector"
cat "$STAGE_EVENTS"
echo "== log file"
ls "$XDG_CONFIG_HOME/InstallWizard/InstallWizard/logs/"set_up_install_*
echo "== screenshots: $shots"

[ "$outcome" = complete ] || [ "$outcome" = unknown -a -n "$install_dir" ]
