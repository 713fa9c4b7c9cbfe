#!/usr/bin/env bash
# Install for all users: the custom panel's "all users" scope with a changed folder hands the run
# over to an elevated copy. MIROVA_ELEVATE_COMMAND names a small elevator script that records
# what it was given and becomes the program (as pkexec does), so the copy starts with the four
# arguments and finishes the job. The first process ends with 0; the copy completes and writes
# per-machine values (HKEY_LOCAL_MACHINE, the loaded users' profiles) and common shortcuts.
here=$(cd "$(dirname "$0")" && pwd)
source "$here/window_lib.sh"
window_setup window_elevated "$1"

target="$MIROVA_SYSTEM_ROOT/Program Files/Mirova Shared"
sysreg="$MIROVA_SYSTEM_ROOT/var/lib/mirova-registry"

# Two user profiles in the machine's profile list; only the first one's hive is loaded.
mkdir -p "$sysreg/HKEY_USERS"
printf 'mirova-registry 1\nkey\tSOFTWARE\tMicrosoft\tWindows NT\tCurrentVersion\tProfileList\tS-1-5-21-1001\nvalue\tstring\tProfileImagePath\tC:\\\\Users\\\\alice\nkey\tSOFTWARE\tMicrosoft\tWindows NT\tCurrentVersion\tProfileList\tS-1-5-21-1002\nvalue\tstring\tProfileImagePath\tC:\\\\Users\\\\bob\nend\n' \
  >"$sysreg/HKEY_LOCAL_MACHINE.reg"
: >"$sysreg/HKEY_USERS/S-1-5-21-1001.reg"

# The elevator: records its arguments, then becomes a small waiter that runs the program and
# keeps its exit code (the copy is no child of this shell once the first installer has ended).
# The pause plays the consent prompt: the installer tells "started" by the elevator becoming
# another program, so the elevator must not have become it before the installer first looks.
cat >"$WORK/elevate.sh" <<SCRIPT
#!/bin/sh
printf '%s\n' "\$@" >"$WORK/elevate.args"
sleep 1
exec /usr/bin/python3 -c 'import subprocess, sys; code = subprocess.call(sys.argv[2:]); open(sys.argv[1], "w").write(str(code))' "$WORK/elevated.code" "\$@"
SCRIPT
chmod +x "$WORK/elevate.sh"
export MIROVA_ELEVATE_COMMAND="$WORK/elevate.sh"

# The elevated copy starts the launcher as the desktop user who asked for the elevation.
window_desktop_user
start_installer
first=$INSTALLER_PID
wid=$(installer_window 30) || { echo "FAIL: no installer window"; exit 1; }
sleep 1
click_at "$wid" $POINT_CUSTOM
sleep 0.5
click_at "$wid" $POINT_SCOPE_ALL
sleep 0.5
type_into "$wid" $POINT_FIELD_INSTALL "$target"
shot "$wid" "$SHOTS/1-all-users.png"
click_at "$wid" $POINT_TERMS
sleep 0.3
click_at "$wid" $POINT_INSTALL
wait_for_exit "$first" 30
check "first installer exits with 0 after the hand-off (got $EXIT_CODE)" [ "$EXIT_CODE" = 0 ]

mapfile -t args <"$WORK/elevate.args" 2>/dev/null
check "elevator got the program and four arguments (got ${#args[@]})" [ "${#args[@]}" = 5 ]
check "program is the installer itself" [ "${args[0]:-}" = "$INSTALLER" ]
check "install folder passed whole, blank included" [ "${args[1]:-}" = "$target" ]
check "fresh install, all users" [ "${args[3]:-}/${args[4]:-}" = "1/0" ]
workspace=${args[2]:-none}

wid=$(installer_window 30) || { echo "FAIL: the elevated copy shows no window"; exit 1; }
outcome="timeout"
for _ in $(seq 1 240); do  # the copy is not our child: poll its window
  outcome=$(window_outcome "$wid" "$$" 1)
  [ "$outcome" = timeout ] || break
done
shot "$wid" "$SHOTS/2-elevated-$outcome.png"
check "elevated copy completes the installation (got $outcome)" [ "$outcome" = complete ]
[ "$outcome" = complete ] && click_at "$wid" $POINT_LAUNCH
for _ in $(seq 1 200); do [ -s "$WORK/elevated.code" ] && break; sleep 0.1; done
check "elevated copy exits with 0 (got $(cat "$WORK/elevated.code" 2>/dev/null))" [ "$(cat "$WORK/elevated.code" 2>/dev/null)" = 0 ]
stop_launchers

# On disk.
check "launcher in the changed all-users folder" test -x "$target/mirova_launcher.exe"
check "nothing in the current user's default folder" test ! -e "$XDG_DATA_HOME/Mirova Render"
check "default content in the workspace passed on ($workspace)" test -f "$workspace/content/m2/normal.jpg"

# Registry store: the machine hive and the loaded profile, nothing of the installation for the user.
winpath=$(printf %s "$target" | tr / '\\')
uninstall='SOFTWARE\Microsoft\Windows\CurrentVersion\Uninstall\Mirova Render'
check "uninstall entry under HKEY_LOCAL_MACHINE" \
  [ "$(reg_value "HKEY_LOCAL_MACHINE\\$uninstall" DisplayIcon)" = "$winpath\\mirova_launcher.exe" ]
check "file type under HKEY_LOCAL_MACHINE" [ "$(reg_value 'HKEY_LOCAL_MACHINE\SOFTWARE\Classes\.mra' .)" = mirovarendermra ]
check "loaded profile gets its uninstall icon" \
  [ "$(reg_value "HKEY_USERS\\S-1-5-21-1001\\$uninstall" DisplayIcon)" = "$winpath\\mirova_launcher.exe" ]
check "profile that is not loaded gets nothing" [ ! -e "$sysreg/HKEY_USERS/S-1-5-21-1002.reg" ]
check "no uninstall entry for the current user" [ -z "$(reg_value "HKEY_CURRENT_USER\\$uninstall" DisplayIcon)" ]

# Common shortcuts under the system root, none for the user.
check "common desktop shortcut" \
  [ "$(readlink "$MIROVA_SYSTEM_ROOT/etc/skel/Desktop/Mirova Render.lnk")" = "$target/mirova_launcher.exe" ]
check "common programs shortcut" \
  [ "$(readlink "$MIROVA_SYSTEM_ROOT/usr/local/share/applications/Mirova Render/Mirova Render.lnk")" = "$target/mirova_launcher.exe" ]
check "no user desktop shortcut" test ! -e "$HOME/Desktop/Mirova Render.lnk"

# Collector: both processes opened, only the copy installed.
wait_for_tracked A_installer_install_result '.status == "done"' 10
check "both processes reported the start" [ "$(tracked_count A_setup_open)" = 2 ]
check "one download, by the copy" [ "$(tracked_count A_installer_download_start_click)" = 1 ]
check "install reported done once" [ "$(tracked_count A_installer_install_result '.status == "done" and .error_code == 0')" = 1 ]

# Logs (both processes ended normally): the hand-off and the copy's arguments.
logs=$(ls "$XDG_CONFIG_HOME/$INSTALLER_NAME/$INSTALLER_NAME/logs"/set_up_install_* 2>/dev/null)
check "two log files" [ "$(echo "$logs" | grep -c .)" = 2 ]
check "first process logs a started elevation" grep -qF "last error : 1 0" $(echo "$logs" | tr '\n' ' ')
check "copy logs the continuation" grep -qF "install path: $target workspace: $workspace fresh install: 1 current user only: 0" \
  $(echo "$logs" | tr '\n' ' ')
window_finish
