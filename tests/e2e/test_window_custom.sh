#!/usr/bin/env bash
# Interactive install for the current user through the custom panel: both folders typed into
# their fields (blanks in the names), the run completes, "Run Mirova Render" starts the launcher.
# Evidence: the tree and the workspace content where the user typed them and nothing at the
# defaults, the configuration folder of that install folder, HKEY_CURRENT_USER values and the
# user's shortcuts, the events at the collector, the log after the normal exit.
here=$(cd "$(dirname "$0")" && pwd)
source "$here/window_lib.sh"
window_setup window_custom "$1"

target="$HOME/Apps/Mirova Custom"
workspace="$HOME/Projects/My Space"

window_desktop_user
start_installer
wid=$(installer_window 30) || { echo "FAIL: no installer window"; exit 1; }
sleep 1
click_at "$wid" $POINT_CUSTOM
sleep 0.5
type_into "$wid" $POINT_FIELD_INSTALL "$target"
type_into "$wid" $POINT_FIELD_WORKSPACE "$workspace"
shot "$wid" "$SHOTS/1-custom-panel.png"
click_at "$wid" $POINT_TERMS
sleep 0.3
click_at "$wid" $POINT_INSTALL
outcome=$(window_outcome "$wid" "$INSTALLER_PID" 120)
shot "$wid" "$SHOTS/2-$outcome.png"
check "installation completes (got $outcome)" [ "$outcome" = complete ]
[ "$outcome" = complete ] && click_at "$wid" $POINT_LAUNCH
wait_for_exit "$INSTALLER_PID" 20
check "installer exits with 0 after Run (got $EXIT_CODE)" [ "$EXIT_CODE" = 0 ]

# On disk: exactly where typed, as typed (no edition folder appended), nothing at the defaults.
check "launcher in the typed install folder" test -x "$target/mirova_launcher.exe"
check "python runtime unpacked in place" test -f "$target/Engine/Binaries/ThirdParty/Python3/python.exe"
check "nothing in the default install folder" test ! -e "$XDG_DATA_HOME/Mirova Render"
check "default content in the typed workspace" test -f "$workspace/content/m2/normal.jpg"
check "nothing in the default workspace" test ! -e "$HOME/Mirova WorkSpace"
config="$XDG_DATA_HOME/MirovaConfig/$(printf %s "$target" | md5sum | cut -d' ' -f1)"
check "configuration folder named after the typed install folder" test -f "$config/config.ini"
check "user settings point at the typed workspace" grep -qxF "dir=$workspace" "$config/usr/usr.ini"
check "install tree points at its configuration folder" \
  grep -qxF "Path=$(basename "$config")" "$target/config.ini"

# Registry store: the current user's hive only.
winpath=$(printf %s "$target" | tr / '\\')
check "App Paths names the typed folder" \
  [ "$(reg_value 'HKEY_CURRENT_USER\Software\Microsoft\Windows\CurrentVersion\App Paths\mirova_launcher.exe' .)" = "$winpath\\mirova_launcher.exe" ]
check "uninstall entry under HKEY_CURRENT_USER" \
  [ "$(reg_value 'HKEY_CURRENT_USER\Software\Microsoft\Windows\CurrentVersion\Uninstall\Mirova Render' DisplayVersion)" = 2.6.1.0498 ]
check "nothing under HKEY_LOCAL_MACHINE" [ -z "$("$REGDUMP" | grep '^HKEY_LOCAL_MACHINE')" ]
check "desktop shortcut of the user" [ "$(readlink "$HOME/Desktop/Mirova Render.lnk")" = "$target/mirova_launcher.exe" ]
check "start-menu shortcut of the user" \
  [ "$(readlink "$XDG_DATA_HOME/applications/Mirova Render/Mirova Render.lnk")" = "$target/mirova_launcher.exe" ]
check "no common shortcuts" [ -z "$(find "$MIROVA_SYSTEM_ROOT" -name '*.lnk' 2>/dev/null)" ]

# Collector.
wait_for_tracked A_installer_install_result '.status == "done"' 10
check "install start reported for the current user" [ "$(tracked_count A_installer_install_start_click '.permission == "current"')" = 1 ]
check "download reported done" [ "$(tracked_count A_installer_download_result '.status == "done" and .retry == 0')" = 1 ]
check "install reported done, first installation" \
  [ "$(tracked_count A_installer_install_result '.status == "done" and .install_status == "first" and .error_code == 0')" = 1 ]
check "measurement back end got the install result" [ -n "$(measured_events A_installer_install_result)" ]

# The log after the normal exit.
check "log shows both typed folders checked" eval 'log_has "path to confirm : $target " && log_has "path to confirm : $workspace "'
check "log shows the launch" log_has "launch : $target/mirova_launcher.exe requested: 1"
launched=""
for _ in $(seq 1 50); do launched=$(window_launcher_pids); [ -n "$launched" ] && break; sleep 0.1; done
check "the launcher runs from the typed folder" [ -n "$launched" ]
stop_launchers
window_finish
