#!/usr/bin/env bash
# One row of the end-to-end fault matrix: the real InstallWizard under Xvfb against loopback
# servers (nginx release service, our fault-injecting package host, the analytics collector),
# started as the elevated continuation (four arguments: the install begins at once), which
# downloads into its private folder; the rows about Downloads itself (not writable, full, a kill
# that leaves a partial download there for the next start) run the user's own run, started and
# clicked as a person does. Each row
# checks what the window shows (pixels), the files on disk, the registry store, the collector's
# events and, after a normal exit, the log.
#
#   test_fault.sh ROW BUILD_DIR      (inside tests/run-isolated.sh; exit 77 = skipped)
set -uo pipefail
row=${1:?row}
build=${2:?build dir}
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
source "$root/tests/lib/stage.sh"
source "$root/tests/lib/drive.sh"
source "$root/tests/lib/xvfb.sh"
source "$here/evidence_lib.sh"

wizard="$build/src/app/InstallWizard"
fault_server="$build/tests/e2e/fault_server"
regdump="$build/tools/regdump/regdump"
POINT_CLOSE="634 16"

work=$(mktemp -d "${FAULT_WORK_BASE:-${TMPDIR:-/tmp}}/fault-$row.XXXXXX")
failures=0
pid=
server_pid=
unmount=

fail() { echo "FAIL [$row]: $*"; failures=$((failures + 1)); }
note() { echo "[$row] $*"; }

cleanup() {
  [ -n "$pid" ] && kill -9 "$pid" 2>/dev/null
  [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null
  [ -n "$unmount" ] && umount "$unmount" 2>/dev/null
  stage_down
  stop_xvfb
}
# Whatever ends the row (a failed check, or an early exit such as a window that never appeared):
# everything is stopped first (nginx's pid file lives in the work folder), then a failed row
# keeps the work folder (installer's stderr in wizard.out, its file log under home/) under the
# build folder.
finish() {
  local status=$?
  cleanup
  if [ "$status" = 0 ] || [ "$status" = 77 ]; then
    [ "${FAULT_KEEP:-0}" = 1 ] && echo "files kept in $work" || rm -rf "$work"
  else
    keep_evidence "$work" "fault_$row" "$build" "$work/wizard.out"
  fi
}
trap finish EXIT

# --- the world ------------------------------------------------------------------------------

world() {  # world [PAYLOAD_MB]: sample package, nginx, collector; installer folders
  STAGE_PAYLOAD_MB=${1:-4} stage_up "$work" "$build" || { echo "no staging world"; exit 1; }
  INSTALL_DIR="$XDG_DATA_HOME/Mirova Render"
  WORKSPACE="$HOME/Mirova WorkSpace"
  DOWNLOADS="$HOME/Downloads"
  NGINX_PORT=$(sed -n 's|.*127.0.0.1:\([0-9]*\)/.*|\1|p' <<<"$STAGE_RELEASE_URL")
  PACKAGE_NAME=$(basename "$STAGE_PACKAGE")
  LOG_DIR="$XDG_CONFIG_HOME/InstallWizard/InstallWizard/logs"
  start_xvfb
}

# Restart nginx on its port with another release record (a changed MD5, URL or size).
republish() {  # republish RELEASE_JSON_TEXT
  printf '%s\n' "$1" >"$work/release.json"
  "$root/tools/release-service/release-service.sh" stop "$work/nginx"
  STAGE_RELEASE_URL=$("$root/tools/release-service/release-service.sh" start "$work/nginx" \
      "$work/package/download" "$work/release.json" "$NGINX_PORT" "${RATE:-0}")
}

md5_of() { md5sum "$1" | cut -d' ' -f1; }
size_of() { stat -c %s "$1"; }

release_json() {  # release_json URL MD5 SIZE
  printf '{"code":0,"msg":"ok","data":{"latestAvailableInstaller":"%s","installerMd5":"%s","installerSize":%s}}' "$1" "$2" "$3"
}

use_fault_server() {  # use_fault_server FAULT PART: the release service and package host
  : >"$work/control"
  "$fault_server" "$STAGE_PACKAGE" "$1" "$2" "$work/control" >"$work/server.out" 2>&1 &
  server_pid=$!
  local port=""
  for _ in $(seq 1 50); do
    port=$(sed -n 's/^port //p' "$work/server.out" | head -n1)
    [ -n "$port" ] && break
    sleep 0.1
  done
  [ -n "$port" ] || { echo "fault server did not start"; exit 1; }
  export MIROVA_RELEASE_URL="http://127.0.0.1:$port/fusion-api"
}
range_requests() { grep -c "^request GET /packages/.*range=bytes" "$work/server.out"; }

# --- the installer --------------------------------------------------------------------------

start_wizard() {  # the elevated continuation: install folder, workspace, fresh, current user
  "$wizard" "$INSTALL_DIR" "$WORKSPACE" "${FRESH:-1}" 1 >"$work/wizard.out" 2>&1 &
  pid=$!
  wid=$(installer_window 30) || { fail "the installer window did not appear"; exit 1; }
}

start_users_run() {  # the user's own run: the plain program, the terms ticked, install clicked
  "$wizard" >"$work/wizard.out" 2>&1 &
  pid=$!
  wid=$(installer_window 30) || { fail "the installer window did not appear"; exit 1; }
  sleep 1
  click_at "$wid" $POINT_TERMS
  sleep 0.3
  click_at "$wid" $POINT_INSTALL
}

# outcome SECONDS -> complete | failed (retry shown) | fatal (message box) | exited | timeout
outcome() {  # a wall-clock bound: pixel reads take longer on a busy machine
  local n deadline=$((SECONDS + $1))
  while [ "$SECONDS" -lt "$deadline" ]; do
    kill -0 "$pid" 2>/dev/null || { echo exited; return; }
    is_blue_button "$wid" $POINT_LAUNCH_EDGE && { echo complete; return; }
    is_blue_button "$wid" $POINT_RETRY_EDGE && { echo failed; return; }
    n=$(xdotool search --onlyvisible --classname '^InstallWizard$' 2>/dev/null | wc -l)
    [ "$n" -gt 1 ] && { echo fatal; return; }
    sleep 0.5
  done
  echo timeout
}

expect_outcome() {  # expect_outcome WANTED SECONDS
  local got
  got=$(outcome "$2")
  screenshot "$wid" "$work/$row-$got.png"
  [ "$got" = "$1" ] || fail "outcome $got, expected $1"
  note "outcome: $got"
  OUTCOME=$got
}

close_wizard() {  # the window's close button; the process must end normally
  sleep 1  # analytics of the last state leaves
  if [ "${OUTCOME:-}" = fatal ]; then
    local box
    box=$(xdotool search --onlyvisible --classname '^InstallWizard$' | grep -v "^$wid$" | head -n1)
    press_return_on "$box"
  else
    click_at "$wid" $POINT_CLOSE
  fi
  wait_for_exit "$pid" 20
  [ "$EXIT_CODE" = 0 ] || fail "installer exit code $EXIT_CODE"
  [ "$EXIT_CODE" = timeout ] && kill -9 "$pid"
  pid=
  # Known: closing after a failed download leaves the private 7-Zip folder behind (reported,
  # not ours to change); the row notes it for the reliability table.
  local left
  left=$(ls -d "${TMPDIR:-/tmp}"/mirova-7zip-* 2>/dev/null | wc -l)
  [ "$left" -gt 0 ] && note "7-Zip folders left in the temporary folder after the exit: $left"
  true
}

expect_log() { grep -q -- "$1" "$LOG_DIR"/set_up_install_* 2>/dev/null || fail "log lacks \"$1\""; }
expect_event() {  # expect_event NAME KEY VALUE
  grep "\"$1\"" "$STAGE_EVENTS" | grep "\"$2\": \"\?$3\"\?[,}]" >/dev/null || fail "no event $1 with $2=$3"
}
# The elevated continuation downloads and unpacks in its private folder only.
expect_downloads_untouched() {
  [ -z "$(ls -A "$DOWNLOADS" 2>/dev/null)" ] || fail "the elevated copy wrote into Downloads: $(ls -A "$DOWNLOADS")"
}
expect_installed() {
  [ -x "$INSTALL_DIR/mirova_launcher.exe" ] || fail "no launcher in the install folder"
  cmp -s "$INSTALL_DIR/config.ini" "$work/package/tree/config.ini" 2>/dev/null \
    || [ -f "$INSTALL_DIR/config.ini" ] || fail "no config.ini in the install folder"
  "$regdump" | grep 'Uninstall\\Mirova Render.DisplayVersion' >/dev/null || fail "no uninstall entry registered"
}
expect_nothing_installed() {
  [ -e "$INSTALL_DIR/mirova_launcher.exe" ] && fail "a launcher was installed"
  [ -n "$(ls -A "$INSTALL_DIR" 2>/dev/null)" ] && fail "the install folder is not empty: $(ls -A "$INSTALL_DIR")"
  "$regdump" | grep -i "Uninstall" >/dev/null && fail "an uninstall entry was registered"
  grep '"A_installer_install_result"' "$STAGE_EVENTS" | grep '"done"' >/dev/null && fail "success reported"
  true
}

# --- the rows -------------------------------------------------------------------------------

# A part fails, the user presses Retry on a healthy server: each part requests only what it still
# lacks (never the partial file unpacked), the failed part from where its bytes stopped, and the
# installation completes with the verified package.
fail_then_retry() {  # fail_then_retry FAULT PART RETRY_START: "cut" (half the part) or "start"
  world
  use_fault_server "$1" "$2"
  start_wizard
  expect_outcome failed 90
  expect_event A_installer_download_result status error
  local before
  before=$(range_requests)
  echo none >"$work/control"
  sleep 0.3
  click_at "$wid" $POINT_INSTALL
  expect_outcome complete 120
  local after
  after=$(range_requests)
  [ $((after - before)) -ge 1 ] && [ $((after - before)) -le 6 ] \
    || fail "the retry fetched $((after - before)) ranges, not at most the six parts"
  # The failed part's range on the retry: from where its bytes stopped (the fault server sent the
  # first half of the part) or from its start (it sent nothing).
  local size first end length want
  size=$(size_of "$STAGE_PACKAGE")
  first=$(( $2 * size / 6 - 1 )); [ "$2" = 0 ] && first=0
  end=$(( ($2 + 1) * size / 6 ))
  length=$(( (end < size - 1 ? end : size - 1) - first + 1 ))
  want=$first; [ "$3" = cut ] && want=$(( first + length / 2 ))
  grep "^request GET /packages/.*range=bytes" "$work/server.out" | tail -n +$((before + 1)) \
    | grep -q "range=bytes=$want-$end\$" || fail "the retry did not request part $(( $2 + 1 )) from byte $want"
  note "retry ranges: $(grep "^request GET /packages/.*range=bytes" "$work/server.out" | tail -n +$((before + 1)) | sed 's/.*range=//' | tr '\n' ' ')"
  expect_downloads_untouched
  close_wizard
  expect_installed
  expect_event A_installer_download_result status done
  expect_event A_installer_install_result status done
  expect_log "recieve DownloadFail signal"
  expect_log "the download was unpacked while it was checked"
  expect_log "unpacks the download while it is checked: it comes over http from this machine"
}

download_fails() {  # the failure state: retry shown, nothing installed, a clean exit
  ${START:-start_wizard}
  expect_outcome failed "${1:-90}"
  expect_event A_installer_download_result status error
  close_wizard
  expect_nothing_installed
  expect_log "recieve DownloadFail signal"
}

install_fails() {  # a fatal "Installation failed" box after the download; nothing installed
  start_wizard
  expect_outcome fatal 120
  sleep 1
  expect_event A_installer_install_result status error
  close_wizard
  expect_nothing_installed
}

case "$row" in
close_mid_part)
  fail_then_retry close-mid-part 2 cut
  expect_log "part 3 resumes at byte" ;;
status_503_then_retry) fail_then_retry 503 3 start ;;
stalled_part)
  # The executable has no seam for the part timeout: a stalled part fails after Qt's 60 s
  # transfer timeout of the part.
  world; use_fault_server stall 1
  start_wizard
  expect_outcome failed 100
  close_wizard
  expect_nothing_installed
  expect_log "recieve DownloadFail signal"
  expect_log "error orccured"
  # The slow-download hint (60 s after the start) and the part's 60 s transfer timeout (after
  # its last byte) are both coarse timers of about the same length: when the hint comes first,
  # the attempt sends no "error" event. Either order is the designed behaviour; the row notes it.
  if grep '"A_installer_download_result"' "$STAGE_EVENTS" | grep '"error"' >/dev/null; then
    note "the part timed out before the slow-download hint: error event sent"
  else
    note "the slow-download hint came first: no error event for this attempt"
  fi ;;
truncated_package)
  world
  truncate -s $(( $(size_of "$STAGE_PACKAGE") / 2 )) "$STAGE_PACKAGE"
  download_fails
  ;;
wrong_md5)
  world
  republish "$(release_json "http://127.0.0.1:$NGINX_PORT/packages/$PACKAGE_NAME" \
      00000000000000000000000000000000 "$(size_of "$STAGE_PACKAGE")")"
  download_fails
  expect_log "md5 mismatch" ;;
ignore_range)
  world; use_fault_server ignore-range -1
  start_wizard
  expect_outcome complete 200  # six whole packages travel
  close_wizard
  expect_installed
  expect_downloads_untouched
  expect_log "the server ignored the range" ;;
redirect)
  world; use_fault_server redirect -1
  start_wizard
  expect_outcome complete 120
  close_wizard
  expect_installed
  grep -q "?moved" "$work/server.out" || fail "the redirect was not followed"
  expect_downloads_untouched ;;
unresolvable_host)
  world
  republish "$(release_json "http://packages.mirova-unreachable.invalid/packages/$PACKAGE_NAME" \
      "$(md5_of "$STAGE_PACKAGE")" "$(size_of "$STAGE_PACKAGE")")"
  download_fails
  [ -e "$DOWNLOADS/$PACKAGE_NAME" ] && [ -s "$DOWNLOADS/$PACKAGE_NAME" ] && fail "bytes from nowhere"
  true ;;
downloads_unwritable)
  world
  mkdir -p "$DOWNLOADS"
  if [ "$(id -u)" = 0 ]; then
    # root writes anywhere: the installer runs as an unprivileged account that owns its HOME
    # but not the Downloads folder.
    d=$work; while [ "$d" != / ]; do chmod o+x "$d"; d=$(dirname "$d"); done
    chown -R 65534:65534 "$HOME" "$MIROVA_SYSTEM_ROOT" "$TMPDIR"
    chown root:root "$DOWNLOADS"; chmod 755 "$DOWNLOADS"
    wizard_real=$wizard
    wizard="$work/as-nobody.sh"
    printf '#!/bin/sh\nexec setpriv --reuid=65534 --regid=65534 --clear-groups "%s" "$@"\n' "$wizard_real" >"$wizard"
    chmod 755 "$wizard"
  else
    chmod 555 "$DOWNLOADS"
  fi
  START=start_users_run download_fails
  [ -z "$(ls -A "$DOWNLOADS")" ] || fail "something was written into Downloads"
  expect_log "cannot open the package file for writing"
  # The elevated continuation needs nothing of Downloads: it installs all the same.
  start_wizard
  expect_outcome complete 120
  close_wizard
  expect_installed
  expect_downloads_untouched ;;
full_disk)
  world
  mkdir -p "$DOWNLOADS"
  kb=$(( $(size_of "$STAGE_PACKAGE") / 2048 ))
  if ! mount -t tmpfs -o size=${kb}k tmpfs "$DOWNLOADS" 2>/dev/null; then
    echo "SKIP: a tmpfs cannot be mounted here (needs root and mount rights)"; exit 77
  fi
  unmount=$DOWNLOADS
  START=start_users_run download_fails
  cmp -s "$DOWNLOADS/$PACKAGE_NAME" "$STAGE_PACKAGE" && fail "the package fitted on the small disk" ;;
killed_mid_download)
  world 16
  RATE=1m republish "$(cat "$work/release.json")"
  start_users_run
  # The partial file has the package's size from the start; its record follows within about a
  # second of bytes arriving. The kill comes once the record is there.
  part="$DOWNLOADS/$PACKAGE_NAME.part"
  deadline=$((SECONDS + 60))
  while [ "$SECONDS" -lt "$deadline" ]; do
    [ -s "$part"s ] && break
    sleep 0.1
  done
  kill -9 "$pid"; wait "$pid" 2>/dev/null; pid=
  [ -s "$part" ] || fail "no partial package file at the kill"
  [ -s "$part"s ] || fail "no record of the partial download at the kill"
  [ -e "$DOWNLOADS/$PACKAGE_NAME" ] && fail "the package's name was given before the download ended"
  cmp -s "$part" "$STAGE_PACKAGE" && { echo "SKIP-worthy: the download ended before the kill"; fail "download not interrupted"; }
  [ -e "$INSTALL_DIR/mirova_launcher.exe" ] && fail "installed before the kill"
  note "record at the kill: $(cat "$part"s)"
  republish "$(cat "$work/release.json")"   # full speed again
  served_before=$(wc -l <"$work/nginx/logs/access.log")
  start_users_run
  expect_outcome complete 120
  close_wizard
  expect_installed
  cmp -s "$DOWNLOADS/$PACKAGE_NAME" "$STAGE_PACKAGE" || fail "the downloaded package differs"
  [ -e "$part" ] && fail "the partial file is left beside the package"
  [ -e "$part"s ] && fail "the record is left beside the package"
  # The second run resumed the parts from the record: it asked for, and got, only the rest.
  expect_log "resuming the download: "
  expect_log "part [1-6] resumes at byte"
  grep -q "md5 equal send finish" "$LOG_DIR"/set_up_install_* && fail "the partial file was taken"
  served=$(tail -n +$((served_before + 1)) "$work/nginx/logs/access.log" \
    | awk '$7 ~ /^\/packages\// { sum += $10 } END { print sum + 0 }')
  note "the second run was sent $served of $(size_of "$STAGE_PACKAGE") bytes"
  [ "$served" -lt "$(size_of "$STAGE_PACKAGE")" ] || fail "the second run downloaded the whole package again" ;;
corrupt_archive)
  world
  # Bytes in the middle of the download archive overwritten; the release record names the MD5
  # of the damaged file, so the download passes and 7-Zip meets the damage.
  size=$(size_of "$STAGE_PACKAGE")
  head -c 4096 /dev/urandom | dd of="$STAGE_PACKAGE" bs=1 seek=$((size / 2)) conv=notrunc status=none
  republish "$(release_json "http://127.0.0.1:$NGINX_PORT/packages/$PACKAGE_NAME" \
      "$(md5_of "$STAGE_PACKAGE")" "$(size_of "$STAGE_PACKAGE")")"
  install_fails
  expect_log "unzip package failed" ;;
package_missing)
  world
  # A download archive that unpacks fine but holds no package archive.
  mkdir -p "$work/odd/Mirova Render"; echo readme >"$work/odd/Mirova Render/readme.txt"
  rm -f "$STAGE_PACKAGE"
  (cd "$work/odd" && 7zz a -t7z "$STAGE_PACKAGE" "Mirova Render" >/dev/null)
  republish "$(release_json "http://127.0.0.1:$NGINX_PORT/packages/$PACKAGE_NAME" \
      "$(md5_of "$STAGE_PACKAGE")" "$(size_of "$STAGE_PACKAGE")")"
  install_fails
  expect_log "no package archive to extract" ;;
sevenzip_missing)
  world
  # The embedded 7-Zip is written into a fresh folder of the temporary folder (the elevated
  # continuation's private folder); here that folder cannot be created (a file stands where the
  # temporary folder's parent should be).
  touch "$work/not-a-folder"
  TMPDIR="$work/not-a-folder/tmp" install_fails
  expect_log "private folder not created" ;;
upgrade_keeps_user_data)
  world 1
  # An earlier version (below the 2.5.0 migration threshold) installed first.
  "$root/tools/samplepackage/make_sample_package.sh" --out "$work/old" --version 2.4.0.0100 \
      --launcher "$build/tools/samplepackage/bin/mirova_launcher.exe" \
      --provider "$build/tools/samplepackage/bin/mra_thumbnail_provider.dll" \
      --base-url "http://127.0.0.1:$NGINX_PORT/packages" --payload-mb 1 >"$work/old.json"
  cp "$work/old/download/"* "$work/package/download/"
  new_json=$(cat "$work/release.json")
  republish "$(cat "$work/old.json")"
  start_wizard
  expect_outcome complete 120
  close_wizard
  grep -q "2.4.0.0100" "$INSTALL_DIR/config.ini" || fail "the earlier version is not installed"
  config=$(dirname "$(find "$XDG_DATA_HOME/MirovaConfig" -path '*/usr/usr.ini' | head -n1)")
  config=$(dirname "$config")
  [ -d "$config/extensions" ] || fail "no extensions folder after the first installation"
  # What the user has made since: configuration files in the old install folder (an old version
  # kept them there), edited and new files in the configuration folder, workspace content.
  echo "user default conf" >"$INSTALL_DIR/defaultConf.ini"
  echo "scene1.mra;scene2.mra" >"$INSTALL_DIR/rencentProject.csv"
  sed -i 's/^\[General\]$/[General]\nuserTheme=dark/' "$config/usr/usr.ini"
  grep -q "^userTheme=dark" "$config/usr/usr.ini" || fail "test set-up: usr.ini not edited"
  echo "user layout" >"$config/usr/layout.ini"
  mkdir -p "$WORKSPACE/projects/My Scene"
  echo "scene" >"$WORKSPACE/projects/My Scene/scene.mra"
  echo "painted by the user" >"$WORKSPACE/content/m2/normal.jpg"
  (cd "$config" && find usr -type f ! -name usr.ini | sort | xargs md5sum) >"$work/config.before"
  grep -v '^\[\|=.*WorkSpace\|^Mig=' "$config/usr/usr.ini" >"$work/usr.before"  # the user's own lines
  (cd "$WORKSPACE" && find . -type f | sort | xargs -d '\n' md5sum) >"$work/workspace.before"
  echo "user extension" >"$config/extensions/user-added.js"

  republish "$new_json"
  FRESH=0 start_wizard
  expect_outcome complete 120
  close_wizard
  expect_installed
  grep -q "2.4.0.0100" "$INSTALL_DIR/config.ini" && fail "still the earlier version"
  (cd "$config" && md5sum -c --quiet "$work/config.before") || fail "configuration files changed"
  (cd "$WORKSPACE" && md5sum -c --quiet "$work/workspace.before") || fail "workspace content changed"
  # usr.ini gets the installer's workspace values again; every line of the user's stays.
  while read -r line; do
    grep -qxF -- "$line" "$config/usr/usr.ini" || fail "usr.ini lost \"$line\""
  done <"$work/usr.before"
  [ "$(cat "$config/defaultConf.ini" 2>/dev/null)" = "user default conf" ] \
    || fail "defaultConf.ini was not carried into the configuration folder"
  [ "$(cat "$config/rencentProject.csv" 2>/dev/null)" = "scene1.mra;scene2.mra" ] \
    || fail "rencentProject.csv was not carried into the configuration folder"
  # The extensions folder is the package's own: it holds the new version's extensions.
  (cd "$work/package/tree/web/extensions" && find . -type f) | while read -r f; do
    cmp -s "$work/package/tree/web/extensions/$f" "$config/extensions/$f" || echo "$f"
  done | grep . >/dev/null && fail "the new version's extensions are not in the configuration folder"
  [ -e "$config/extensions/user-added.js" ] && note "a file the user put into extensions/ survived" \
    || note "a file the user put into extensions/ was removed (the folder is replaced as a whole)"
  ;;
hostile_marker_link | hostile_open_parent | hostile_folder_link)
  # Runs of root (the elevated copy's stand-in) meet folders that the account "nobody" can change.
  world
  # A way down to the row's folders for "nobody".
  dir=$work; while [ "$dir" != / ]; do chmod a+x "$dir"; dir=$(dirname "$dir"); done
  apps="$work/shared/apps"; mkdir -p "$apps"; chmod 755 "$work/shared" "$apps"
  INSTALL_DIR="$apps/Mirova Render"
  echo "root's own" >"$work/secret"; chmod 600 "$work/secret"
  mkdir -p "$work/other-app"; echo other >"$work/other-app/app.ini"
  export MIROVA_PROVIDER_TRACE="$work/provider-trace"
  as_nobody() { setpriv --reuid=65534 --regid=65534 --clear-groups -- sh -c "$1"; }
  case "$row" in
  hostile_marker_link)  # the folder open to everyone, the marker's name a link to a root-only file
    mkdir "$INSTALL_DIR"; chmod 777 "$INSTALL_DIR"
    as_nobody "ln -s '$work/secret' '$INSTALL_DIR/.install-incomplete'" || fail "set-up: no link" ;;
  hostile_open_parent)  # nobody could rename the install folder and put a library of its own there
    chmod 777 "$apps" ;;
  hostile_folder_link)  # the install folder is nobody's link to another application's folder
    chmod 1777 "$apps"
    as_nobody "ln -s '$work/other-app' '$INSTALL_DIR'" || fail "set-up: no link" ;;
  esac
  start_wizard
  expect_outcome fatal 60
  close_wizard
  [ "$(cat "$work/secret")" = "root's own" ] || fail "the root-only file was changed"
  [ "$(ls -A "$work/other-app")" = app.ini ] || fail "the other application's folder was written: $(ls -A "$work/other-app")"
  [ -e "$work/provider-trace" ] && fail "the thumbnail provider was loaded"
  [ -e "$INSTALL_DIR/mirova_launcher.exe" ] && fail "a launcher was installed"
  "$regdump" | grep -i "Uninstall" >/dev/null && fail "an uninstall entry was registered"
  expect_log "install folder refused, other accounts can change it" ;;
foreign_files)
  # A folder of the user's own files given as the install folder.
  world
  INSTALL_DIR="$HOME/Tools"
  mkdir -p "$INSTALL_DIR/usr" "$INSTALL_DIR/icons" "$INSTALL_DIR/web/extensions"
  echo "[Mine]" >"$INSTALL_DIR/config.ini"; echo "[Mine]" >"$INSTALL_DIR/usr/usr.ini"
  echo icon >"$INSTALL_DIR/icons/mra.ico"; echo "mine();" >"$INSTALL_DIR/web/extensions/mine.js"
  (cd "$INSTALL_DIR" && find . -type f | sort | xargs md5sum) >"$work/tools.before"
  start_wizard
  expect_outcome fatal 60
  close_wizard
  (cd "$INSTALL_DIR" && find . -type f | sort | xargs md5sum) | cmp -s - "$work/tools.before" \
    || fail "the user's files were changed: $(cd "$INSTALL_DIR" && find . -type f | sort | tr '\n' ' ')"
  [ -e "$INSTALL_DIR/mirova_launcher.exe" ] && fail "a launcher was installed"
  "$regdump" | grep -i "Uninstall" >/dev/null && fail "an uninstall entry was registered"
  expect_log "install folder refused, it holds files but no installation" ;;
*) echo "unknown row $row"; exit 2 ;;
esac

# What the collector received, for the reliability table.
python3 - "$STAGE_EVENTS" <<'PY'
import json, sys
for line in open(sys.argv[1]):
    e = json.loads(line)
    if e.get("name") in ("A_installer_download_result", "A_installer_install_result"):
        p = e.get("params") or e.get("properties") or {}
        print("[event] %s %s status=%s error_code=%s retry=%s" % (e.get("backend"), e["name"],
              p.get("status"), p.get("error_code"), p.get("retry")))
PY
[ -n "$unmount" ] && umount "$unmount" && unmount=
[ "$failures" = 0 ] && { echo "PASS [$row]"; exit 0; }
exit 1
