#!/usr/bin/env bash
# The installer window read as a screen reader reads it, over AT-SPI, in English (mode en) or
# Chinese (mode zh): every control that shows has its role and its name, the install control is
# disabled until the terms are ticked, Custom says whether it is expanded, the two scopes are radio
# buttons of which one is checked and the arrow keys move the choice. Run under dbus-run-session.
here=$(cd "$(dirname "$0")" && pwd)
source "$here/window_lib.sh"
source "$here/access_lib.sh"
mode=${2:-en}
[ "$mode" = zh ] && export LANGUAGE=zh_CN
window_setup "window_access_$mode" "$1"
trap 'access_cleanup; window_cleanup' EXIT
access_setup

# role <TAB> English name <TAB> Chinese name <TAB> states wanted in the ready state ("-": none)
# and with the custom panel open. A state list matches exactly (of enabled, focusable, checked,
# expandable, expanded, collapsed; focused is left out).
controls=$(cat <<'TABLE'
push button	Minimize	最小化	enabled,focusable	enabled,focusable
push button	Close	关闭	enabled,focusable	enabled,focusable
push button	Install Now	开始安装	-	-
check box	I agree to the Privacy Policy and Service Agreement	我已阅读并同意隐私政策和服务协议	enabled,focusable	enabled,focusable
label	I agree to the Privacy Policy and Service Agreement	我已阅读并同意隐私政策和服务协议	enabled,focusable	enabled,focusable
push button	Custom	自定义	collapsed,enabled,expandable,focusable	enabled,expandable,expanded,focusable
label	Install Folder	安装目录	enabled	enabled
text	Install Folder	安装目录	enabled,focusable	enabled,focusable
push button	Browse install folder	浏览安装目录	enabled,focusable	enabled,focusable
label	Workspace Folder	工作空间	absent	enabled
text	Workspace Folder	工作空间	absent	enabled,focusable
push button	Browse workspace folder	浏览工作空间目录	absent	enabled,focusable
radio button	Only the current user	仅为我安装	absent	checked,enabled,focusable
radio button	All users (admin permission required)	为所有用户安装（需要管理员权限）	absent	enabled
label	Mirova Render	Mirova渲染器	enabled	enabled
TABLE
)
name_column=2
[ "$mode" = zh ] && name_column=3

# check_table FILE PANEL(4 ready, 5 open): every row of the table as it stands in the tree.
check_table() {
  local file=$1 column=$2 role name want got
  while IFS=$'\t' read -r -a row; do
    role=${row[0]}; name=${row[$((name_column - 1))]}; want=${row[$((column - 1))]}
    [ "$want" = - ] && want=""
    got=$(awk -F '\t' -v r="$role" -v n="$name" '$1 == r && $2 == n { sub(/,?focused/, "", $3); sub(/^,/, "", $3); print $3; f = 1; exit } END { if (!f) print "absent" }' "$file")
    check "$role \"$name\": ${want:-no state} (got ${got:-no state})" [ "$got" = "$want" ]
  done <<<"$controls"
  # No control that shows is nameless.
  local nameless
  nameless=$(awk -F '\t' '($1 ~ /^(push button|check box|radio button|text|progress bar|link)$/) && $2 == ""' "$file")
  check "every showing control has a name" [ -z "$nameless" ]
}

start_installer
wid=$(installer_window 30) || { echo "FAIL: no installer window"; exit 1; }
sleep 1
keyboard_to "$wid"
row_states $'push button\tMinimize' >/dev/null  # the tree is there
atspi_table >"$SHOTS/tree-ready.tsv"
check_table "$SHOTS/tree-ready.tsv" 4

custom=$'push button\t'$(awk -F '\t' -v c="$name_column" '$2 == "Custom" { print $c }' <<<"$controls")
check "Tab reaches Custom" tab_to "$custom" 12
press Return
sleep 0.5
atspi_table >"$SHOTS/tree-custom.tsv"
shot "$wid" "$SHOTS/custom.png"
check_table "$SHOTS/tree-custom.tsv" 5

current=$'radio button\t'$(awk -F '\t' -v c="$name_column" '$2 == "Only the current user" { print $c }' <<<"$controls")
all=$'radio button\t'$(awk -F '\t' -v c="$name_column" '$2 ~ /^All users/ { print $c }' <<<"$controls")
check "Tab reaches the chosen scope" tab_to "$current" 12
press Right
check "Right chooses all users" eval '[[ "$(row_states "$all")" == *checked* && "$(row_states "$current")" != *checked* ]]'
check "the focus moved with the choice" [ "$(focused_control)" = "$all" ]
shot "$wid" "$SHOTS/scope-all-users.png"
kill "$INSTALLER_PID"; wait "$INSTALLER_PID" 2>/dev/null
window_finish
