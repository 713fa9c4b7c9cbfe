#!/usr/bin/env bash
# The Chinese interface (LANGUAGE=zh_CN): its own banner and the shifted layout (the terms box is
# where the Chinese form has it: a click at the English place would not tick it), a whole install,
# shortcuts under the Chinese product name, Chinese as the reported language. Screenshots of the
# Chinese window and, for comparison, of the English one.
here=$(cd "$(dirname "$0")" && pwd)
source "$here/window_lib.sh"
export LANGUAGE=zh_CN
window_setup window_chinese "$1"
name="Mirova渲染器"
POINT_TERMS_ZH="225 257"  # check_term moved 55 pixels to the right

# The English window for comparison; killed, so its log is never read.
window_desktop_user
LANGUAGE=en_US start_installer
wid=$(installer_window 30) && sleep 1 && shot "$wid" "$SHOTS/0-english.png"
kill "$INSTALLER_PID"; wait "$INSTALLER_PID" 2>/dev/null
rm -rf "$XDG_CONFIG_HOME/$INSTALLER_NAME"
for _ in $(seq 1 50); do xdotool search --onlyvisible --classname "^$INSTALLER_NAME\$" >/dev/null 2>&1 || break; sleep 0.1; done

start_installer
wid=$(installer_window 30) || { echo "FAIL: no installer window"; exit 1; }
sleep 1
shot "$wid" "$SHOTS/1-ready-zh.png"
# The banner differs from the English one (its own background image with the Chinese title).
diff_pixels=$(compare -metric AE -crop 650x120+0+0 "$SHOTS/0-english.png" "$SHOTS/1-ready-zh.png" null: 2>&1 | cut -d' ' -f1)
check "Chinese banner differs from the English one ($diff_pixels pixels)" [ "${diff_pixels%.*}" -gt 1000 ] 2>/dev/null
click_at "$wid" $POINT_TERMS_ZH
sleep 0.3
shot "$wid" "$SHOTS/2-terms-zh.png"
click_at "$wid" $POINT_INSTALL
outcome=$(window_outcome "$wid" "$INSTALLER_PID" 120)
shot "$wid" "$SHOTS/3-$outcome-zh.png"
check "installation completes in the Chinese layout (got $outcome)" [ "$outcome" = complete ]
[ "$outcome" = complete ] && click_at "$wid" $POINT_LAUNCH
wait_for_exit "$INSTALLER_PID" 20
check "installer exits with 0 (got $EXIT_CODE)" [ "$EXIT_CODE" = 0 ]
stop_launchers

target="$XDG_DATA_HOME/Mirova Render"  # the folder name is not translated
check "launcher installed" test -x "$target/mirova_launcher.exe"
check "desktop shortcut under the Chinese name" [ "$(readlink "$HOME/Desktop/$name.lnk")" = "$target/mirova_launcher.exe" ]
check "start-menu shortcut under the Chinese name" \
  [ "$(readlink "$XDG_DATA_HOME/applications/$name/$name.lnk")" = "$target/mirova_launcher.exe" ]
check "no shortcut under the English name" test ! -e "$HOME/Desktop/Mirova Render.lnk"
check "uninstall entry keeps the product's own name" \
  [ "$(reg_value 'HKEY_CURRENT_USER\Software\Microsoft\Windows\CurrentVersion\Uninstall\Mirova Render' DisplayName)" = "Mirova Render 2.6.1.0498" ]

wait_for_tracked A_installer_install_result '.status == "done"' 10
check "install reported done" [ "$(tracked_count A_installer_install_result '.status == "done"')" = 1 ]
language=$(measured_events A_installer_install_result | jq -r .local_language | head -n1)
check "reported interface language is Chinese (got $language)" [ "${language#zh}" != "$language" ]

check "log shows the Chinese desktop link" log_has "desk top link : $HOME/Desktop/$name.lnk  file exist: 1"
window_finish
