#!/usr/bin/env bash
# An installation with the keyboard alone (Tab, Space, Return), as a person without a mouse makes
# it, watched over AT-SPI as a screen reader watches it: the focus moves to the terms box, Space
# ticks it, Shift+Tab reaches "Install Now" (which the tree calls disabled until then), Return
# starts the run, the status changes are announced, and "Run Mirova Render" receives the focus at
# the end and starts the launcher with Return. The focused control shows its mark. Run under
# dbus-run-session (CMake does).
here=$(cd "$(dirname "$0")" && pwd)
source "$here/window_lib.sh"
source "$here/access_lib.sh"
# The package arrives at a person's pace (150 KB/s per part, a few seconds): the status
# "Downloading..." stands long enough for its announcement to be read before "Installing..."
# replaces it (a listener reads the label's name when the event arrives).
export STAGE_RATE=${STAGE_RATE:-150k}
window_setup window_keyboard "$1"
trap 'access_cleanup; window_cleanup' EXIT
access_setup
terms=$'check box\tI agree to the Privacy Policy and Service Agreement'
install=$'push button\tInstall Now'
launch=$'push button\tRun Mirova Render'

window_desktop_user
start_installer
wid=$(installer_window 30) || { echo "FAIL: no installer window"; exit 1; }
sleep 1
keyboard_to "$wid"
shot "$wid" "$SHOTS/1-ready.png"
check "install control says it is disabled before the terms" [ "$(row_states "$install")" = "" ]
check "Tab reaches the terms box" tab_to "$terms" 8
press space
check "Space ticks the terms" eval '[[ "$(row_states "$terms")" == *checked* ]]'
check "install control is enabled once ticked" eval '[[ "$(row_states "$install")" == *enabled* ]]'
press shift+Tab
check "Shift+Tab reaches Install Now" [ "$(focused_control)" = "$install" ]
shot "$wid" "$SHOTS/2-focus-install.png"
# The mark: a light frame 2 pixels outside the install control's left edge, on the dark banner.
mark=$(convert "$SHOTS/2-focus-install.png" +repage -crop 1x1+263+204 -format '%[fx:int(255*min(r,min(g,b)))]' info: 2>/dev/null)
check "the focused control shows its mark (grey level $mark)" [ "${mark:-0}" -gt 140 ]

listen_events "$WORK/events.txt" || echo "note: no event listener"
press Return
outcome=$(access_outcome "$wid" "$INSTALLER_PID" 120)
shot "$wid" "$SHOTS/3-$outcome.png"
check "installation completes (got $outcome)" [ "$outcome" = complete ]
sleep 0.5
cp "$WORK/events.txt" "$SHOTS/events.txt" 2>/dev/null
check "the download status was announced" grep -qF $'label\tDownloading...\tobject:property-change:accessible-name' "$WORK/events.txt"
check "the completion was announced" grep -qF $'label\tInstallation Complete\tobject:property-change:accessible-name' "$WORK/events.txt"
check "the progress bar reported its value" grep -qE $'^progress bar\tInstallation progress\tobject:(property-change:accessible-value|value-changed)' "$WORK/events.txt"
check "Run Mirova Render has the focus at the end" [ "$(focused_control)" = "$launch" ]
press Return
wait_for_exit "$INSTALLER_PID" 20
check "installer exits with 0 after Return (got $EXIT_CODE)" [ "$EXIT_CODE" = 0 ]
check "launcher installed in the default folder" test -x "$XDG_DATA_HOME/Mirova Render/mirova_launcher.exe"
launched=""
for _ in $(seq 1 50); do launched=$(window_launcher_pids); [ -n "$launched" ] && break; sleep 0.1; done
check "the launcher runs" [ -n "$launched" ]
stop_launchers
window_finish
