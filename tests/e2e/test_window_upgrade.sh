#!/usr/bin/env bash
# An upgrade over an earlier installation: a first run installs; the user then changes the
# configuration and the workspace content; a second run over the same folder keeps
# all of it. The workspace is that of the installation and cannot be changed in the second run
# (a folder typed into its field is not taken); the user settings get the migration request.
here=$(cd "$(dirname "$0")" && pwd)
source "$here/window_lib.sh"
window_setup window_upgrade "$1"

target="$XDG_DATA_HOME/Mirova Render"
workspace="$HOME/Mirova WorkSpace"
config="$XDG_DATA_HOME/MirovaConfig/$(printf %s "$target" | md5sum | cut -d' ' -f1)"

run_install() {  # run_install N: terms, (custom panel and a typed workspace), install, close
  start_installer
  wid=$(installer_window 30) || { echo "FAIL: no installer window in run $1"; exit 1; }
  sleep 1
  if [ "$1" = 2 ]; then
    click_at "$wid" $POINT_CUSTOM
    sleep 0.5
    type_into "$wid" $POINT_FIELD_WORKSPACE "$HOME/Elsewhere"
    shot "$wid" "$SHOTS/2-custom-panel-locked-workspace.png"
  fi
  click_at "$wid" $POINT_TERMS
  sleep 0.3
  click_at "$wid" $POINT_INSTALL
  outcome=$(window_outcome "$wid" "$INSTALLER_PID" 120)
  shot "$wid" "$SHOTS/$1-$outcome.png"
  check "run $1 completes (got $outcome)" [ "$outcome" = complete ]
  click_at "$wid" $POINT_CLOSE
  wait_for_exit "$INSTALLER_PID" 20
  check "run $1 exits with 0 (got $EXIT_CODE)" [ "$EXIT_CODE" = 0 ]
}

run_install 1
check "first run: configuration folder" test -f "$config/usr/usr.ini"
check "first run: workspace content" test -f "$workspace/content/m2/normal.jpg"
[ "$failures" -eq 0 ] || window_finish

# The user's own state.
sed -i 's/^InstallerVersion=.*/InstallerVersion=2.6.0.0300/' "$config/config.ini"
printf '[User]\ntheme=dark\n' >>"$config/config.ini"
sed -i 's/^renderQuality=.*/renderQuality=low/' "$config/usr/usr.ini"
printf 'my own normal map\n' >"$workspace/content/m2/normal.jpg"
rm "$workspace/content/m2/white_texture.jpg"
mkdir -p "$workspace/projects"
printf 'scene\n' >"$workspace/projects/scene.mrs"
events_before=$(tracked_count A_installer_install_result)

run_install 2

# Disk: every user file as the user left it.
check "user's workspace file not overwritten" grep -qx 'my own normal map' "$workspace/content/m2/normal.jpg"
check "user's project kept" test -f "$workspace/projects/scene.mrs"
check "missing default content still added" test -f "$workspace/content/m2/white_texture.jpg"
check "typed workspace not taken" test ! -e "$HOME/Elsewhere"
check "user's configuration value kept" grep -qx 'theme=dark' "$config/config.ini"
check "configured version follows the installed tree" grep -qx 'InstallerVersion=2.6.1.0498' "$config/config.ini"
check "user's setting kept" grep -qx 'renderQuality=low' "$config/usr/usr.ini"
check "workspace setting unchanged" grep -qxF "dir=$workspace" "$config/usr/usr.ini"
check "migration requested for the workspace" grep -qxF "Force=$workspace" "$config/usr/usr.ini"
check "shipped web extensions in the configuration folder again" test -f "$config/extensions/toolbar/index.js"
check "installed tree still complete" test -x "$target/mirova_launcher.exe"
check "one uninstall entry, current version" \
  [ "$(reg_value 'HKEY_CURRENT_USER\Software\Microsoft\Windows\CurrentVersion\Uninstall\Mirova Render' DisplayVersion)" = 2.6.1.0498 ]

# Collector: the second run installed again without a new download.
wait_for_tracked A_installer_install_result '.install_status == "reinstall"' 10
check "second install reported as a reinstall, done" \
  [ "$(tracked_count A_installer_install_result '.status == "done" and .install_status == "reinstall"')" = 1 ]
check "two install results in all" [ "$(tracked_count A_installer_install_result)" = $((events_before + 1)) ]

# The second run's log.
check "second run reads the installation's configuration" log_has "ini path : $config"
check "second run keeps the installation's workspace" log_has "get workspace path : $workspace"
check "second run reuses the verified download" log_has "md5 equal send finish"
check "typed workspace never checked" eval '! log_has "path to confirm : $HOME/Elsewhere"'
window_finish
