#!/usr/bin/env bash
# The unattended installation (--silent) as a deployment tool runs it: the real InstallWizard with
# no display against the staging world on loopback (nginx release service and package, analytics
# collector). One table row per outcome, each in a fresh HOME and system root: the exit code, the
# lines on standard output and standard error, what is installed and registered, and the events.
#
#   test_silent.sh BUILD_DIR    (inside tests/run-isolated.sh)
set -uo pipefail
build=${1:?build dir}
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
source "$root/tests/lib/stage.sh"
source "$root/tests/e2e/evidence_lib.sh"

wizard=$build/src/app/InstallWizard
regdump=$build/tools/regdump/regdump
for program in "$wizard" "$regdump" "$build/tools/samplepackage/bin/mirova_launcher.exe"; do
  [ -x "$program" ] || { echo "missing $program (build InstallWizard, regdump and the sample package's programs)"; exit 1; }
done

work=$(mktemp -d "${TMPDIR:-/tmp}/silent.XXXXXX")
failures=0
held=()
finish() {
  local status=$?
  for pid in "${held[@]}"; do kill "$pid" 2>/dev/null; wait "$pid" 2>/dev/null; done
  stage_down
  if [ "$failures" -eq 0 ] && [ "$status" -eq 0 ]; then rm -rf "$work"; else keep_evidence "$work" silent "$build"; fi
}
trap finish EXIT

fail() { echo "FAIL [$ROW]: $*"; failures=$((failures + 1)); }
check() {  # check "description" command...
  local what=$1; shift
  "$@" || fail "$what"
}

# No display at all: the unattended run makes no window.
unset DISPLAY WAYLAND_DISPLAY QT_QPA_PLATFORM
export LANGUAGE=en_US LANG=C.UTF-8

STAGE_PAYLOAD_MB=4 stage_up "$work/stage" "$build" || { echo "could not start the staging world"; exit 1; }
NGINX_PORT=$(sed -n 's|.*127.0.0.1:\([0-9]*\)/.*|\1|p' <<<"$STAGE_RELEASE_URL")
PACKAGE_NAME=$(basename "$STAGE_PACKAGE")
good_release=$(cat "$work/stage/release.json")
republish() {  # republish RELEASE_JSON: nginx on its port with another release record
  printf '%s\n' "$1" >"$work/stage/release.json"
  "$root/tools/release-service/release-service.sh" stop "$work/stage/nginx"
  "$root/tools/release-service/release-service.sh" start "$work/stage/nginx" "$work/stage/package/download" \
    "$work/stage/release.json" "$NGINX_PORT" 0 >/dev/null
}
release_json() {  # release_json FILE MD5
  printf '{"code":0,"msg":"ok","data":{"latestAvailableInstaller":"http://127.0.0.1:%s/packages/%s","installerMd5":"%s","installerSize":%s}}' \
    "$NGINX_PORT" "$(basename "$1")" "$2" "$(stat -c %s "$1")"
}

# A fresh user and machine for every row.
world() {
  local base=$work/rows/$ROW
  rm -rf "$base"
  export HOME=$base/home XDG_CONFIG_HOME=$base/home/.config XDG_DATA_HOME=$base/home/.local/share
  export XDG_CACHE_HOME=$base/home/.cache MIROVA_SYSTEM_ROOT=$base/system TMPDIR=$base/tmp
  mkdir -p "$HOME" "$MIROVA_SYSTEM_ROOT" "$TMPDIR"
  export MIROVA_RELEASE_URL=${RELEASE_URL:-$STAGE_RELEASE_URL}
  : >"$STAGE_EVENTS"
  USER_TARGET="$XDG_DATA_HOME/Mirova Render"
  LOG_DIR="$XDG_CONFIG_HOME/InstallWizard/InstallWizard/logs"
  OUT=$base/out ERR=$base/err
}

# run_silent ARGUMENT...: the installer with these arguments; CODE, OUT and ERR afterwards. A
# wrapper in RUN_AS (setpriv) runs it as another account.
run_silent() {
  ${RUN_AS:+$RUN_AS} "$wizard" "$@" >"$OUT" 2>"$ERR" </dev/null
  CODE=$?
}

tracked_names() { jq -r 'select(.backend == "tracking") | .record.event' "$STAGE_EVENTS" | paste -sd' '; }
measured_names() { jq -r 'select(.backend == "measurement") | .name' "$STAGE_EVENTS" | paste -sd' '; }
# The collector receives the last flush while the process ends; a moment for it to be written.
wait_events() {  # wait_events COUNT
  for _ in $(seq 1 50); do [ "$(wc -l <"$STAGE_EVENTS")" -ge "$1" ] && return 0; sleep 0.1; done
  return 0
}

expect_exit() { [ "$CODE" = "$1" ] || fail "exit code $CODE, expected $1 (stderr: $(head -c 300 "$ERR"))"; }
# Exactly one line on standard error, and it says why.
expect_error_line() {
  local lines
  lines=$(grep -c . "$ERR")
  [ "$lines" = 1 ] || fail "standard error has $lines lines, not one: $(cat "$ERR")"
  grep -q -- "$1" "$ERR" || fail "standard error does not say \"$1\": $(cat "$ERR")"
}
# The last line on standard output names this process's log file, which exists.
expect_log_line() {
  local log
  log=$(tail -n1 "$OUT" | sed -n 's/^Log file: //p')
  [ -n "$log" ] && [ -f "$log" ] || fail "no log file named at the end of standard output: $(tail -n1 "$OUT")"
  case "$log" in "$LOG_DIR"/set_up_install_*) ;; *) fail "log file $log not in $LOG_DIR" ;; esac
  LOG_FILE=$log
}
expect_nothing_installed() {  # expect_nothing_installed FOLDER
  [ -z "$(ls -A "$1" 2>/dev/null)" ] || fail "something was put into $1: $(ls -A "$1")"
  [ -z "$(find "$HOME" "$MIROVA_SYSTEM_ROOT" -name 'mirova_launcher.exe' 2>/dev/null)" ] || fail "a launcher was installed"
  "$regdump" | grep -q 'Uninstall\\Mirova Render' && fail "an uninstall entry was registered"
  "$regdump" | grep -qi 'mirovarender' && fail "a file type was registered"
  [ -z "$(find "$HOME" "$MIROVA_SYSTEM_ROOT" -name 'Mirova Render.lnk' 2>/dev/null)" ] || fail "a shortcut was created"
  grep '"A_installer_install_result"' "$STAGE_EVENTS" | grep -q '"done"' && fail "success reported to analytics"
  true
}
no_events() { [ ! -s "$STAGE_EVENTS" ] || fail "events sent by a refused start: $(tracked_names) / $(measured_names)"; }

# --- success ------------------------------------------------------------------------------------

ROW=current_user
world
run_silent --silent --accept-terms
expect_exit 0
check "nothing on standard error: $(cat "$ERR")" [ ! -s "$ERR" ]
expect_log_line
for line in "Installing Mirova Render for the current user into $USER_TARGET, workspace " \
            "Downloading the package" "Downloading: 100 %" "Extracting the package" "Extracting: " \
            "Installing the Python runtime: 100 %" "Registering" "Installation complete."; do
  check "standard output has \"$line\"" grep -qF -- "$line" "$OUT"
done
# The download's progress in tenths, each once and rising.
check "download progress in rising tenths: $(grep '^Downloading: ' "$OUT" | paste -sd' ')" \
  [ "$(grep '^Downloading: ' "$OUT")" = "$(grep '^Downloading: ' "$OUT" | grep -E '^Downloading: (0|[1-9]0|100) %$' | sort -t' ' -k2 -n -u)" ]
check "launcher installed" cmp -s "$USER_TARGET/mirova_launcher.exe" "$work/stage/package/tree/mirova_launcher.exe"
check "uninstall entry for the current user" sh -c "'$regdump' | grep -q 'HKEY_CURRENT_USER.*Uninstall\\\\Mirova Render.DisplayVersion'"
check "file type registered" sh -c "'$regdump' | grep -qi 'HKEY_CURRENT_USER.*Classes.*\\.mra'"
check "no machine-wide registration" sh -c "! '$regdump' | grep -q 'HKEY_LOCAL_MACHINE.*Uninstall\\\\Mirova Render'"
check "the downloaded package is the published one" cmp -s "$HOME/Downloads/$PACKAGE_NAME" "$STAGE_PACKAGE"
check "the launcher was not started (the log has no launch request)" sh -c "! grep -q 'launch : ' '$LOG_FILE'"
wait_events 6
check "tracked events without the clicks (got: $(tracked_names))" \
  [ "$(tracked_names)" = "A_setup_open A_installer_download_result A_installer_install_result" ]
check "measured events without the clicks (got: $(measured_names))" \
  [ "$(measured_names)" = "A_setup_open A_installer_download_result A_installer_install_result" ]
check "install result done, first installation" \
  [ "$(jq -r 'select(.backend == "tracking" and .record.event == "A_installer_install_result") | .record.properties | "\(.status) \(.install_status)"' "$STAGE_EVENTS")" = "done first" ]

# Analytics services that do not answer change nothing, and their client's complaints stay in the
# log: standard error is the caller's, for the one line of a refusal or failure.
ROW=analytics_down
world
MIROVA_GA_URL=http://127.0.0.1:9/mp/collect MIROVA_TRACKING_URL=http://127.0.0.1:9/sa run_silent --silent --accept-terms
expect_exit 0
check "nothing on standard error: $(cat "$ERR")" [ ! -s "$ERR" ]
expect_log_line
check "the event-tracking client's complaint is in the log" grep -q "stderr: event tracking send failed" "$LOG_FILE"
check "launcher installed" test -x "$USER_TARGET/mirova_launcher.exe"

ROW=all_users
world
if [ "$(id -u)" = 0 ]; then
  run_silent --silent --accept-terms --all-users --workspace "$HOME/Studio WorkSpace"
  expect_exit 0
  check "nothing on standard error: $(cat "$ERR")" [ ! -s "$ERR" ]
  check "standard output names all users" grep -q "^Installing Mirova Render for all users into " "$OUT"
  target=$(sed -n 's/^Installing Mirova Render for all users into \(.*\), workspace .*/\1/p' "$OUT")
  check "launcher installed in the all-users folder $target" test -x "$target/mirova_launcher.exe"
  check "uninstall entry for the machine" sh -c "'$regdump' | grep -q 'HKEY_LOCAL_MACHINE.*Uninstall\\\\Mirova Render.DisplayVersion'"
  check "nothing in the current user's folder" test ! -e "$USER_TARGET/mirova_launcher.exe"
  check "the given workspace is used" grep -q "Studio WorkSpace" "$(find "$XDG_DATA_HOME" -path '*MirovaConfig*/usr/usr.ini' | head -n1)"
  wait_events 6
  check "tracked events without the clicks (got: $(tracked_names))" \
    [ "$(tracked_names)" = "A_setup_open A_installer_download_result A_installer_install_result" ]
fi

# --- refusals: nothing is done ------------------------------------------------------------------

# refusal ROW EXIT-CODE ERROR-TEXT ARGUMENT...
refusal() {
  ROW=$1; local code=$2 text=$3; shift 3
  world
  run_silent "$@"
  expect_exit "$code"
  expect_error_line "$text"
  expect_nothing_installed "$USER_TARGET"
}
refusal no_terms 3 "The terms are not accepted" --silent
refusal unknown_option 2 "Unknown option: --quiet" --silent --accept-terms --quiet
refusal missing_value 2 "Option needs a folder: --install-dir" --silent --accept-terms --install-dir
refusal option_twice 2 "Option given twice: --silent" --silent --accept-terms --silent
refusal no_silent 2 "The options need --silent" --accept-terms --install-dir /opt/x
refusal relative_folder 5 "not a full path" --silent --accept-terms --install-dir "apps/Mirova Render"
refusal forbidden_character 5 "Unsupported characters" --silent --accept-terms --workspace "/tmp/ws?"
no_events
refusal no_drive 5 "does not exist" --silent --accept-terms --install-dir "//server/share/Mirova Render"
refusal drive_root 5 "Install folder /: Choose a folder, not the root of a drive" --silent --accept-terms --install-dir /

# A folder of the user's own files is never installed over; a file is no folder.
ROW=users_own_folder; world
mkdir -p "$HOME/Tools/usr" "$HOME/Tools/web/extensions"
echo "[Mine]" >"$HOME/Tools/config.ini"; echo "[Mine]" >"$HOME/Tools/usr/usr.ini"; echo "mine();" >"$HOME/Tools/web/extensions/mine.js"
(cd "$HOME" && find . -type f | sort | xargs md5sum) >"$work/home.before"
for folder in "$HOME" "$HOME/Tools"; do
  run_silent --silent --accept-terms --install-dir "$folder"
  expect_exit 5; expect_error_line "Install folder $folder: $folder holds other files"
  (cd "$HOME" && md5sum -c --quiet "$work/home.before") >/dev/null 2>&1 || fail "files in $HOME changed"
done
echo "not a folder" >"$HOME/afile"
run_silent --silent --accept-terms --install-dir "$HOME/afile"
expect_exit 5; expect_error_line "$HOME/afile is a file, not a folder"

# Outside text on the console: a name or an argument with an ESC sequence or another control
# character in it reaches the terminal (and the log) as escapes, never as a command to it.
ESC=$'\e'
expect_plain_text() {  # expect_plain_text FILE...: no control character but the line ends
  local file
  for file in "$@"; do
    LC_ALL=C grep -qP '[\x00-\x09\x0b-\x1f\x7f]' "$file" && fail "a control character in $file: $(cat -v "$file")"
  done
  true
}
refusal escape_in_option 2 'Unknown option: --\\x1b\[31mquiet\\x07$' --silent --accept-terms "--${ESC}[31mquiet"$'\a'
expect_log_line
expect_plain_text "$OUT" "$ERR" "$LOG_FILE"
refusal escape_in_folder 5 'Install folder /tmp/\\x1b\[2J\\nx: Unsupported characters' \
  --silent --accept-terms --install-dir "/tmp/${ESC}[2J"$'\n'x
expect_plain_text "$OUT" "$ERR"

# The lines speak the system's language, as the window does.
LANGUAGE=zh_CN refusal no_terms_chinese 3 "未接受条款：请添加 --accept-terms" --silent
check "the log line in Chinese: $(tail -n1 "$OUT")" grep -q "^日志文件：$LOG_DIR/set_up_install_" "$OUT"

# An account without administrator rights: --all-users, and an install folder it cannot write.
if [ "$(id -u)" = 0 ]; then
  as_nobody() {
    d=$work; while [ "$d" != / ]; do chmod o+x "$d"; d=$(dirname "$d"); done
    chown -R 65534:65534 "$HOME" "$MIROVA_SYSTEM_ROOT" "$TMPDIR"
    RUN_AS="setpriv --reuid=65534 --regid=65534 --clear-groups"
  }
  ROW=all_users_without_rights; world; as_nobody
  run_silent --silent --accept-terms --all-users
  RUN_AS=
  expect_exit 4; expect_error_line "needs administrator rights"; expect_nothing_installed "$USER_TARGET"; no_events

  ROW=unwritable_install_folder; world; as_nobody
  mkdir -p "$work/locked"; chmod 755 "$work/locked"
  run_silent --silent --accept-terms --install-dir "$work/locked/Mirova Render"
  RUN_AS=
  expect_exit 5; expect_error_line "Insufficient permissions"; expect_nothing_installed "$work/locked"
fi

# The start checks: the application running, another installation, an unusable run lock.
ROW=application_running; world
mkdir -p "$work/bin"; cp /bin/sleep "$work/bin/mirova_launcher.exe"
"$work/bin/mirova_launcher.exe" 600 >/dev/null 2>&1 & held+=($!)
run_silent --silent --accept-terms
kill "${held[-1]}"; wait "${held[-1]}" 2>/dev/null
expect_exit 6; expect_error_line "Mirova Render is running"; expect_nothing_installed "$USER_TARGET"; no_events

ROW=another_installation; world
mkdir -p -m 1777 "$MIROVA_SYSTEM_ROOT/var/lock"
# The holder is the process itself (exec), so that ending it lets go of the lock and of our output.
(exec 9>"$MIROVA_SYSTEM_ROOT/var/lock/mirova-installer.lock"; flock -x 9; exec sleep 600) >/dev/null 2>&1 & held+=($!)
for _ in $(seq 1 50); do [ -e "$MIROVA_SYSTEM_ROOT/var/lock/mirova-installer.lock" ] && break; sleep 0.1; done
run_silent --silent --accept-terms
kill "${held[-1]}"; wait "${held[-1]}" 2>/dev/null
expect_exit 7; expect_error_line "Another installation is already in progress"; expect_nothing_installed "$USER_TARGET"

ROW=run_lock_unusable; world
mkdir -p "$MIROVA_SYSTEM_ROOT/var"; : >"$MIROVA_SYSTEM_ROOT/var/lock"
run_silent --silent --accept-terms
expect_exit 8; expect_error_line "installation lock cannot be used"; expect_nothing_installed "$USER_TARGET"

# A package beside the installer whose file name holds an ESC sequence: it is installed, and its
# name is written with escapes.
ROW=package_beside_escape; world
beside=$work/rows/$ROW/beside
mkdir -p "$beside/unpacked"
cp "$wizard" "$beside/InstallWizard"
7zz x -y -bso0 -bsp0 -o"$beside/unpacked" "$STAGE_PACKAGE" >/dev/null
mv "$beside/unpacked/Mirova Render/mirovapackage.7z" "$beside/mirovapackage.7z${ESC}]0;owned${ESC}\\${ESC}[31m"
rm -rf "$beside/unpacked"
${RUN_AS:+$RUN_AS} "$beside/InstallWizard" --silent --accept-terms >"$OUT" 2>"$ERR" </dev/null
CODE=$?
expect_exit 0
check "the package's name with escapes: $(cat -v "$OUT")" \
  grep -qF 'Taking the package beside the installer: '"$beside"'/mirovapackage.7z\x1b]0;owned\x1b\\x1b[31m' "$OUT"
expect_log_line
expect_plain_text "$OUT" "$ERR"
check "launcher installed from the package beside" test -x "$USER_TARGET/mirova_launcher.exe"

# --- failures of the run: the same rules as in a window run -------------------------------------

# failure ROW EXIT-CODE ERROR-TEXT: a run with the default choices that must end so.
failure() {
  ROW=$1; local code=$2 text=$3
  world
  run_silent --silent --accept-terms
  expect_exit "$code"
  expect_error_line "$text"
  expect_log_line
  expect_nothing_installed "$USER_TARGET"
}

RELEASE_URL=http://127.0.0.1:9/fusion-api  # nothing listens there
failure release_service_silent 10 "The release service did not answer"
RELEASE_URL=
wait_events 2
check "the download failure is reported, no click events (got: $(tracked_names))" \
  [ "$(tracked_names)" = "A_setup_open A_installer_download_result" ]

republish "$(release_json "$STAGE_PACKAGE" 00000000000000000000000000000000)"
failure wrong_md5 12 "does not match its MD5 checksum"
check "refused bytes are not kept under the package's name" test ! -e "$HOME/Downloads/$PACKAGE_NAME"

cp "$STAGE_PACKAGE" "$work/intact.7z"
truncate -s $(( $(stat -c %s "$STAGE_PACKAGE") / 2 )) "$STAGE_PACKAGE"
republish "$good_release"
failure truncated_download 11 "The download of the package"
cp "$work/intact.7z" "$STAGE_PACKAGE"

# Bytes in the middle of the download archive overwritten, with the release naming the damaged
# file's MD5: the download passes and 7-Zip meets the damage.
head -c 4096 /dev/urandom | dd of="$STAGE_PACKAGE" bs=1 seek=$(( $(stat -c %s "$STAGE_PACKAGE") / 2 )) conv=notrunc status=none
republish "$(release_json "$STAGE_PACKAGE" "$(md5sum "$STAGE_PACKAGE" | cut -d' ' -f1)")"
failure damaged_archive 13 "The download holds no package to install\|could not be extracted"
cp "$work/intact.7z" "$STAGE_PACKAGE"
republish "$good_release"

# The current user's registry store read-only (a read-only bind mount in a mount namespace of the
# installer's own, which root needs: it writes past file modes): the tree is in place, but the
# run fails naming the first value it could not register, never reports success, and leaves the
# installation marked unfinished.
if [ "$(id -u)" = 0 ] && unshare -m true 2>/dev/null; then
  cat >"$work/readonly.sh" <<'EOF'
# readonly.sh FOLDER PROGRAM ARGUMENT...: PROGRAM with FOLDER read-only for it alone.
exec unshare -m --propagation private sh -c 'mount --bind "$0" "$0" && mount -o remount,bind,ro "$0" "$0" && exec "$@"' "$@"
EOF
  ROW=registry_read_only; world
  mkdir -p "$XDG_CONFIG_HOME/mirova-registry"
  RUN_AS="sh $work/readonly.sh $XDG_CONFIG_HOME/mirova-registry"
  run_silent --silent --accept-terms
  RUN_AS=
  expect_exit 15
  expect_error_line "The installation could not be registered (HKEY_CURRENT_USER\\\\SOFTWARE\\\\Classes\\\\.mra)."
  expect_log_line
  check "no \"Installation complete.\" line" sh -c "! grep -q 'Installation complete' '$OUT'"
  check "the tree is in place" test -x "$USER_TARGET/mirova_launcher.exe"
  check "the installation stays marked unfinished" test -e "$USER_TARGET/.install-incomplete"
  check "no uninstall entry: $("$regdump")" sh -c "! '$regdump' | grep -q 'Uninstall\\\\Mirova Render'"
  wait_events 6
  check "install result error -6, never done (got: $(jq -c 'select(.backend == "tracking" and .record.event == "A_installer_install_result") | .record.properties' "$STAGE_EVENTS"))" \
    [ "$(jq -r 'select(.backend == "tracking" and .record.event == "A_installer_install_result") | .record.properties | "\(.status) \(.error_code)"' "$STAGE_EVENTS")" = "error -6" ]
fi

if [ "$failures" -ne 0 ]; then
  echo "$failures check(s) failed"
  exit 1
fi
echo "all checks passed"
