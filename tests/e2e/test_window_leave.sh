#!/usr/bin/env bash
# The user ends the run while the analytics service takes requests without answering: the process
# still gives its last events their time to leave (the send that started with the click waits for
# its limit), but the window leaves the screen first, so nobody looks at a window that no longer
# answers. Two ends: the close button at the choices (a "cancel" is reported) and "Run Mirova
# Render" after a completed installation. Each ends with 0, and the launch starts the launcher.
here=$(cd "$(dirname "$0")" && pwd)
source "$here/window_lib.sh"
window_setup window_leave "$1"

stage_silent_endpoint
WINDOW_PIDS+=("$STAGE_SILENT_PID")
silent_port=$STAGE_SILENT_PORT
export MIROVA_GA_URL="http://127.0.0.1:$silent_port/mp/collect" MIROVA_TRACKING_URL="http://127.0.0.1:$silent_port/sa"

visible() { xdotool search --onlyvisible --classname "^$INSTALLER_NAME\$" >/dev/null 2>&1; }

# After the click that ends the run: "hidden-first" when the window left the screen while the
# process still ran, "ended-visible" when the process ended with its window still up.
order_of_end() {  # pid
  for _ in $(seq 1 200); do
    if ! kill -0 "$1" 2>/dev/null; then echo ended-visible; return; fi
    if ! visible; then
      if kill -0 "$1" 2>/dev/null; then echo hidden-first; else echo ended-visible; fi
      return
    fi
    sleep 0.02
  done
  echo still-visible
}

for row in close launch; do
  rm -rf "$HOME/Downloads" "$XDG_DATA_HOME/Mirova Render" "$XDG_DATA_HOME/MirovaConfig"
  window_desktop_user
  start_installer
  wid=$(installer_window 30) || { echo "FAIL: no installer window ($row)"; exit 1; }
  sleep 1
  if [ "$row" = close ]; then
    click_at "$wid" $POINT_CLOSE
  else
    click_at "$wid" $POINT_TERMS
    sleep 0.3
    click_at "$wid" $POINT_INSTALL
    outcome=$(window_outcome "$wid" "$INSTALLER_PID" 120)
    check "the installation completes with analytics that never answer (got $outcome)" [ "$outcome" = complete ]
    click_at "$wid" $POINT_LAUNCH
  fi
  order=$(order_of_end "$INSTALLER_PID")
  check "$row: the window leaves the screen while the last sends still get their time (got $order)" [ "$order" = hidden-first ]
  wait_for_exit "$INSTALLER_PID" 20
  check "$row: the installer exits with 0 (got $EXIT_CODE)" [ "$EXIT_CODE" = 0 ]
done
check "the launch started the launcher" [ -n "$(window_launcher_pids)" ]
stop_launchers
window_finish
