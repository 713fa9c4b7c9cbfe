#!/usr/bin/env bash
# A download that fails and succeeds after "Retry".
#   test_window_retry.sh BUILD missing  the package is not on the server at first (404 on every
#                                       part); it is put in place before the click on "Retry".
#   test_window_retry.sh BUILD cut      the server goes away in the middle of the download
#                                       (part of the archive is written), then comes back.
# The retry downloads what is missing (in cut mode only the rest of each part, resumed from the
# partial file and its record), checks the whole package and installs; the collector gets the
# failure, then the success with retry 1.
here=$(cd "$(dirname "$0")" && pwd)
source "$here/window_lib.sh"
mode=${2:?missing or cut}
# Throttled and of full size, so the download lasts long enough to be cut in the middle.
[ "$mode" = cut ] && export STAGE_RATE=400k STAGE_PAYLOAD_MB=16
window_setup "window_retry_$mode" "$1"

package_name=$(basename "$STAGE_PACKAGE")
downloaded="$HOME/Downloads/$package_name"
port=$(printf %s "$STAGE_RELEASE_URL" | sed 's|^http://127.0.0.1:\([0-9]*\)/.*|\1|')
[ "$mode" = missing ] && mv "$STAGE_PACKAGE" "$WORK/held-back"

start_installer
wid=$(installer_window 30) || { echo "FAIL: no installer window"; exit 1; }
sleep 1
click_at "$wid" $POINT_TERMS
sleep 0.3
click_at "$wid" $POINT_INSTALL

if [ "$mode" = cut ]; then
  # Once a good part of the archive has arrived, nginx stops at once (open connections close).
  for _ in $(seq 1 300); do
    [ "$(grep -c . "$STAGE_WORK/nginx/logs/access.log" 2>/dev/null)" -ge 1 ] && break
    size=$(du -k "$downloaded.part" 2>/dev/null | cut -f1)  # blocks written: the file has its full size at once
    [ "${size:-0}" -ge 2048 ] && break
    sleep 0.1
  done
  sleep 1
  kill -TERM "$(cat "$STAGE_WORK/nginx/nginx.pid")"
fi
outcome=$(window_outcome "$wid" "$INSTALLER_PID" 120)
shot "$wid" "$SHOTS/1-$outcome.png"
check "the first attempt fails with the retry button (got $outcome)" [ "$outcome" = failed ]
if [ "$mode" = cut ]; then
  # The failed attempt keeps the partial file and a record of how far each part came.
  partial=$(python3 -c 'import json,sys; print(sum(p["done"] for p in json.load(open(sys.argv[1]))["parts"]))' \
    "$downloaded.parts" 2>/dev/null)
  check "part of the archive was written and recorded (${partial:-0} bytes)" [ "${partial:-0}" -gt 0 ]
  check "the partial download is not under the package's name" test ! -e "$downloaded"
fi

# The server is back with the package.
if [ "$mode" = missing ]; then
  mv "$WORK/held-back" "$STAGE_PACKAGE"
else
  for _ in $(seq 1 50); do kill -0 "$(cat "$STAGE_WORK/nginx/nginx.pid" 2>/dev/null)" 2>/dev/null || break; sleep 0.1; done
  "$window_here/../../tools/release-service/release-service.sh" start "$STAGE_WORK/nginx" \
    "$STAGE_WORK/package/download" "$STAGE_WORK/release.json" "$port" "$STAGE_RATE" >/dev/null
fi
click_at "$wid" $POINT_INSTALL  # "Retry" sits where the install control was
outcome=$(window_outcome "$wid" "$INSTALLER_PID" 120)
shot "$wid" "$SHOTS/2-after-retry-$outcome.png"
check "the retry completes the installation (got $outcome)" [ "$outcome" = complete ]
if [ "$outcome" = gone ]; then
  wait_for_exit "$INSTALLER_PID" 5
else
  click_at "$wid" $POINT_CLOSE
  wait_for_exit "$INSTALLER_PID" 20
fi
check "installer exits with 0 (got $EXIT_CODE)" [ "$EXIT_CODE" = 0 ]

# Disk: the whole package arrived and was installed.
check "downloaded archive is the published one" cmp -s "$downloaded" "$STAGE_PACKAGE"
check "launcher installed" test -x "$XDG_DATA_HOME/Mirova Render/mirova_launcher.exe"
check "registered for the current user" \
  [ -n "$(reg_value 'HKEY_CURRENT_USER\Software\Microsoft\Windows\CurrentVersion\Uninstall\Mirova Render' DisplayIcon)" ]

# Collector: the failure once, then the success on the first retry.
wait_for_tracked A_installer_install_result 'true' 10
check "download failure reported once" [ "$(tracked_count A_installer_download_result '.status == "error"')" = 1 ]
check "download success reported with retry 1" [ "$(tracked_count A_installer_download_result '.status == "done" and .retry == 1')" = 1 ]
check "install reported done" [ "$(tracked_count A_installer_install_result '.status == "done" and .error_code == 0')" = 1 ]
check "no install failure reported" [ "$(tracked_count A_installer_install_result '.status == "error"')" = 0 ]

# Log: two downloads of the package, the second one verified (in cut mode resumed).
check "log shows the download started twice" [ "$(grep -c 'download url : ' "$(log_file)")" = 2 ]
check "log shows the verified download" log_has "emit finish signal"
[ "$mode" = cut ] && check "log shows the retry resuming the parts" grep -q "part [1-6] resumes at byte" "$(log_file)"
check "no partial file left beside the package" test ! -e "$downloaded.part"
check "no record left beside the package" test ! -e "$downloaded.parts"
window_finish
