#!/usr/bin/env bash
# The close button during a download (nginx throttled so the download lasts): the process ends
# with 0 at once. The package path is known by then, so no "cancel" is reported; nothing is
# installed, registered or linked, and the log (flushed by the normal exit) ends in the download.
# The partial download and its record stay in Downloads for the next start to resume; the
# package's own name is not given to it.
here=$(cd "$(dirname "$0")" && pwd)
source "$here/window_lib.sh"
export STAGE_RATE=100k
window_setup window_close "$1"

downloaded="$HOME/Downloads/$(basename "$STAGE_PACKAGE")"
start_installer
wid=$(installer_window 30) || { echo "FAIL: no installer window"; exit 1; }
sleep 1
click_at "$wid" $POINT_TERMS
sleep 0.3
click_at "$wid" $POINT_INSTALL
for _ in $(seq 1 100); do [ -e "$downloaded.part" ] && break; sleep 0.1; done
sleep 2  # the bar and the speed are shown
shot "$wid" "$SHOTS/1-downloading.png"
check "the download is running when the window is closed" test -e "$downloaded.part"
check "installer still runs" kill -0 "$INSTALLER_PID"
click_at "$wid" $POINT_CLOSE
wait_for_exit "$INSTALLER_PID" 20
check "installer exits with 0 (got $EXIT_CODE)" [ "$EXIT_CODE" = 0 ]
sleep 1

# Nothing half-installed.
target="$XDG_DATA_HOME/Mirova Render"
check "no file in the install folder" [ -z "$(find "$target" -mindepth 1 2>/dev/null)" ]
check "no unpack folder beside the download" test ! -e "${downloaded%.*}"
check "the partial download is not under the package's name" test ! -e "$downloaded"
check "the partial download is kept for the next start" test -s "$downloaded.part"
check "its record is kept beside it" grep -q '"parts":\[' "$downloaded.parts"
check "no configuration folder" test ! -e "$XDG_DATA_HOME/MirovaConfig"
check "no workspace content" test ! -e "$HOME/Mirova WorkSpace/content"
check "no shortcut" [ -z "$(find "$HOME" "$MIROVA_SYSTEM_ROOT" -name '*.lnk' 2>/dev/null)" ]
check "no uninstall or file-type values" [ -z "$("$REGDUMP" | grep -i -e 'Uninstall' -e 'Classes\\\.mr')" ]

# Collector: the download started, no result of it at all (no "cancel": the path was known).
# (The start is sent at once only by the measurement back end; the tracking one batches it.)
check "download start reported" [ -n "$(measured_events A_installer_download_start_click)" ]
check "no cancel reported" [ "$(tracked_count A_installer_download_result '.status == "cancel"')" = 0 ]
check "no download result at all" [ "$(tracked_count A_installer_download_result)" = 0 ]
check "no install events" [ "$(tracked_count A_installer_install_result)" = 0 ]
check "measurement back end has no cancel either" [ -z "$(measured_events A_installer_download_result)" ]

# Log, flushed by the normal exit.
log=$(log_file)
check "log file written" test -s "$log"
check "log shows the download under way" log_has "download url : "
check "log shows no finished download" eval '! log_has "emit finish signal"'
check "log shows no unpacking" eval '! log_has "unzip package"'
window_finish
