# Sourced by the real-window tests (test_window_*.sh): a staging world (nginx release service and
# package, analytics collector) in a throwaway folder, a private Xvfb, the real InstallWizard
# driven with xdotool, and the evidence an installation leaves (disk, registry store, collector,
# log). Usage in a test:  source window_lib.sh; window_setup NAME BUILD_DIR
set -u
window_here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
source "$window_here/../lib/stage.sh"
source "$window_here/../lib/xvfb.sh"
source "$window_here/../lib/drive.sh"
source "$window_here/evidence_lib.sh"

failures=0
check() {  # check "description" command...
  local what=$1; shift
  if "$@"; then echo "ok: $what"; else echo "FAIL: $what"; failures=$((failures + 1)); fi
}

# Processes this test started (installers); launchers started by an installer are found by their
# executable inside the work folder.
WINDOW_PIDS=()

window_cleanup() {
  local pid
  for pid in "${WINDOW_PIDS[@]}"; do kill "$pid" 2>/dev/null; done
  for pid in $(window_launcher_pids); do kill "$pid" 2>/dev/null; done
  stage_down
  stop_xvfb
  # A failed test keeps its work folder (the installer's file log and crash evidence are in its
  # HOME) under the build folder, with the installer's stderr.
  if [ "${WINDOW_DONE:-0}" = 1 ] && [ "$failures" -eq 0 ] && [ "${KEEP_WORK:-0}" != 1 ]; then
    rm -rf "$WORK"
  else
    rm -f "${INSTALLER:-}"  # the build's own program, not evidence
    keep_evidence "$WORK" "$WINDOW_NAME" "$BUILD" "$SHOTS/installer.out"
  fi
}

# window_setup NAME BUILD_DIR [stage_up stays to the caller when STAGE_LATER=1]
window_setup() {
  WINDOW_NAME=$1
  BUILD=$2
  # A copy under a name of this test's own: an installer stops when another process of its file
  # name runs, and other tests may run InstallWizard beside this one. The log folder follows it.
  INSTALLER_NAME=mirova-setup-$WINDOW_NAME
  REGDUMP=$BUILD/tools/regdump/regdump
  WORK=$(mktemp -d "${TMPDIR:-/tmp}/$WINDOW_NAME.XXXXXX")
  SHOTS=${MIROVA_E2E_SHOTS:-$PWD/screenshots}/$WINDOW_NAME
  rm -rf "$SHOTS"
  mkdir -p "$SHOTS"
  trap window_cleanup EXIT
  for program in "$BUILD/src/app/InstallWizard" "$REGDUMP" "$BUILD/tools/samplepackage/bin/mirova_launcher.exe"; do
    [ -x "$program" ] || { echo "missing $program (build the e2e targets)"; exit 1; }
  done
  export LANGUAGE=${LANGUAGE:-en_US} LANG=C.UTF-8
  mkdir -p "$WORK/bin"
  INSTALLER=$WORK/bin/$INSTALLER_NAME
  cp "$BUILD/src/app/InstallWizard" "$INSTALLER"
  # A small payload keeps the package quick to build and serve; 7-Zip still reports progress.
  export STAGE_PAYLOAD_MB=${STAGE_PAYLOAD_MB:-4}
  stage_up "$WORK" "$BUILD" || { echo "could not start the staging world"; exit 1; }
  export XDG_RUNTIME_DIR="$WORK/run"
  mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
  window_start_xvfb
}

# start_xvfb, made sure: servers of tests running beside this one race for display numbers, and
# a server that lost the race ends while the number it reported belongs to another test's server.
# So the server must still run (and answer) a moment later; otherwise another one is started.
window_start_xvfb() {
  local attempt
  for attempt in 1 2 3 4 5; do
    start_xvfb
    for _ in $(seq 1 100); do xdotool getdisplaygeometry >/dev/null 2>&1 && break; sleep 0.2; done
    sleep 1
    if kill -0 "$XVFB_PID" 2>/dev/null && xdotool getdisplaygeometry >/dev/null 2>&1; then
      return 0
    fi
    echo "Xvfb attempt $attempt did not last (display $DISPLAY)"
    stop_xvfb
  done
  echo "no X server"; exit 1
}

window_launcher_pids() {  # pids of launchers whose executable lies in the work folder
  local p exe
  for p in /proc/[0-9]*; do
    exe=$(readlink "$p/exe" 2>/dev/null) || continue
    case "$exe" in "$WORK"/*/mirova_launcher.exe) echo "${p#/proc/}" ;; esac
  done
}

# stop_launchers: end the launchers started by "Run Mirova Render" at once (an installer started
# by another test meanwhile would refuse to run beside them). Waits a moment for a late start.
stop_launchers() {
  local pids="" pid
  for _ in $(seq 1 30); do pids=$(window_launcher_pids); [ -n "$pids" ] && break; sleep 0.1; done
  for pid in $pids; do kill "$pid" 2>/dev/null; done
}

# window_outcome WINDOW PID SECONDS -> "complete", "failed", "gone" (the process ended) or
# "timeout"; a screenshot every few seconds goes to SHOTS.
window_outcome() {
  local wid=$1 pid=$2 seconds=$3 n=0 retry launch field
  for _ in $(seq 1 $((seconds * 2))); do
    kill -0 "$pid" 2>/dev/null || { echo gone; return 0; }
    timeout 10 import -window "$wid" "$WORK/now.png" 2>/dev/null
    launch=$(convert "$WORK/now.png" +repage -crop "1x1+${POINT_LAUNCH_EDGE% *}+${POINT_LAUNCH_EDGE#* }" txt:- 2>/dev/null | grep -o '#[0-9A-F]\{6\}' | head -n1)
    retry=$(convert "$WORK/now.png" +repage -crop "1x1+${POINT_RETRY_EDGE% *}+${POINT_RETRY_EDGE#* }" txt:- 2>/dev/null | grep -o '#[0-9A-F]\{6\}' | head -n1)
    [ "$launch" = "#0078FF" ] && { echo complete; return 0; }
    # The install control is as blue as "Retry" and sits in its place: the failure counts only
    # once the install folder field (its background at 560,316) has gone from the panel.
    field=$(convert "$WORK/now.png" +repage -crop "1x1+560+316" txt:- 2>/dev/null | grep -o '#[0-9A-F]\{6\}' | head -n1)
    [ "$retry" = "#0078FF" ] && [ "$field" != "#23272F" ] && { echo failed; return 0; }
    [ $((n % 6)) -eq 0 ] && cp "$WORK/now.png" "$SHOTS/progress-$(printf %02d $((n / 6))).png" 2>/dev/null
    n=$((n + 1))
    sleep 0.5
  done
  echo timeout
}

# As root, the installer stands for one that a desktop user elevated (sudo records who): an
# installer with administrator rights starts the launcher only as that user, and never when it
# knows none. The account "nobody" is that user here; it needs a way to the installed launcher.
window_desktop_user() {
  [ "$(id -u)" = 0 ] || return 0
  local dir=$WORK
  while [ "$dir" != / ]; do chmod a+x "$dir"; dir=$(dirname "$dir"); done
  export SUDO_UID=65534 SUDO_GID=65534
}

start_installer() {  # start_installer [ARGS...] -> INSTALLER_PID
  "$INSTALLER" "$@" >>"$SHOTS/installer.out" 2>&1 &
  INSTALLER_PID=$!
  WINDOW_PIDS+=("$INSTALLER_PID")
}

# type_into WINDOW X Y TEXT: click a folder field (its text gets selected), type over it and
# commit it with a click on the window's background.
type_into() {
  click_at "$1" "$2" "$3"
  sleep 0.4
  xdotool key --clearmodifiers ctrl+a 2>/dev/null
  xdotool type --delay 5 "$4" 2>/dev/null
  sleep 0.2
  click_at "$1" 40 150  # background of the banner: ends the editing
  sleep 0.4
}

# The log of the installer (read only after a normal exit).
log_file() { ls -t "$XDG_CONFIG_HOME/$INSTALLER_NAME/$INSTALLER_NAME/logs"/set_up_install_* 2>/dev/null | head -n1; }
log_has() { grep -F -q -- "$1" "$(log_file)"; }

# Registry store: regdump lines "key<TAB>name<TAB>data".
reg_value() {  # reg_value KEY NAME -> data (keys compared without regard to case)
  "$REGDUMP" | awk -F '\t' -v k="$1" -v n="$2" 'tolower($1) == tolower(k) && tolower($2) == tolower(n) { print $3 }'
}

# Events at the collector. tracked_events NAME prints the properties (one JSON object a line) of
# every event-tracking record of that name; measured_events NAME the measurement params.
tracked_events() { jq -c --arg n "$1" 'select(.backend == "tracking" and .record.event == $n) | .record.properties' "$STAGE_EVENTS"; }
measured_events() { jq -c --arg n "$1" 'select(.backend == "measurement" and .name == $n) | .params' "$STAGE_EVENTS"; }
# tracked_count NAME [JQ-CONDITION on the properties]
tracked_count() { tracked_events "$1" | jq -s "map(select(${2:-true})) | length"; }
wait_for_tracked() {  # wait_for_tracked NAME CONDITION SECONDS
  for _ in $(seq 1 $(($3 * 5))); do
    [ "$(tracked_count "$1" "$2")" -gt 0 ] && return 0
    sleep 0.2
  done
  return 1
}

# installer_window for the renamed copy: the window class follows the program's file name.
installer_window() {  # installer_window [SECONDS] -> the newest visible window of the installer
  wait_for_xwindow "${1:-30}" tail --classname "^$INSTALLER_NAME\$"
}

# A screenshot that cannot hang the test.
shot() { timeout 15 import -window "$1" "$2" 2>/dev/null; }

window_finish() {
  echo "screenshots: $SHOTS"
  if [ "$failures" -ne 0 ]; then echo "$failures check(s) failed"; exit 1; fi
  WINDOW_DONE=1
  echo "all checks passed"
  exit 0
}
