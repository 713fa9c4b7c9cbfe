#!/usr/bin/env bash
# The installer as a real process in a real window (Xvfb): start-up checks against real
# processes started under the watched file names, the fatal box ending with exit code 0, and the
# glog file in the application-configuration folder named after the executable.
set -u
installer=$1
build=${2:-}
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../lib/xvfb.sh"
source "$here/../e2e/evidence_lib.sh"

failures=0
passes=0
check() {  # check "description" condition...
  local what=$1; shift
  if "$@"; then passes=$((passes + 1)); else echo "FAIL: $what"; failures=$((failures + 1)); fi
}

work=$(mktemp -d)
children=()
cleanup() {
  for pid in "${children[@]}"; do kill "$pid" 2>/dev/null; done
  stop_xvfb
  # A failure keeps the installers' file logs (crash evidence included) under the build folder;
  # their stderr is in this test's output.
  if [ "$failures" -ne 0 ] && [ -n "$build" ]; then
    mkdir -p "$work/evidence"
    cp -a "$XDG_CONFIG_HOME" "$work/evidence/config" 2>/dev/null
    keep_evidence "$work/evidence" lifecycle "$build"
  fi
  rm -rf "$work"
}
trap cleanup EXIT
start_xvfb
export MIROVA_RELEASE_URL=http://127.0.0.1:9/fusion-api  # nothing listens there
export LANGUAGE=en_US LANG=C.UTF-8

# Copy the installer under a name; its log folder follows the name.
install_as() { cp "$installer" "$work/$1"; echo "$work/$1"; }

log_of() { ls "$XDG_CONFIG_HOME/$1/$1/logs"/set_up_install_* 2>/dev/null | head -n1; }

# newest_window CLASS COUNT: the newest visible window of the class, once COUNT of them show.
newest_window() {
  local ids
  for _ in $(seq 1 300); do
    ids=$(xdotool search --onlyvisible --class "$1" 2>/dev/null)
    [ "$(echo "$ids" | grep -c .)" -ge "$2" ] && break
    sleep 0.1
  done
  echo "$ids" | tail -n1
}

# 1. A running mirova_launcher.exe stops the installer with the fatal box; Return closes it and
#    the process ends with 0. A process whose name differs only in letter case does not count.
mkdir -p "$work/bin"
cp /bin/sleep "$work/bin/Mirova_Launcher.exe"
"$work/bin/Mirova_Launcher.exe" 60 & children+=($!)
wiz=$(install_as InstallWizard)
"$wiz" & pid=$!; children+=($pid)
check "window opens although a differently cased launcher runs" wait_for_window "InstallWizard" 20 >/dev/null
kill "$pid"; wait "$pid" 2>/dev/null
rm -rf "$XDG_CONFIG_HOME/InstallWizard"  # a killed process's log is not read

cp /bin/sleep "$work/bin/mirova_launcher.exe"
"$work/bin/mirova_launcher.exe" 60 & launcher=$!; children+=($launcher)
"$wiz" & pid=$!; children+=($pid)
box=$(wait_for_window "InstallWizard" 30) && press_return_on "$box"
wait_for_exit "$pid" 20; code=$EXIT_CODE
check "fatal box for a running product ends with exit code 0 (got $code)" [ "$code" = 0 ]
log=$(log_of InstallWizard)
check "log file in the configuration location + /InstallWizard/logs" [ -n "$log" ]
check "log names the running product" grep -q "mirova_launcher.exe is running" "$log"
kill "$launcher" 2>/dev/null; wait "$launcher" 2>/dev/null

# 2. A second start of the same installer file stops with the other-installation box; the
#    first one keeps running.
rm -rf "$XDG_CONFIG_HOME/InstallWizard"
"$wiz" & first=$!; children+=($first)
wait_for_window "InstallWizard" 20 >/dev/null
"$wiz" & second=$!; children+=($second)
# The second one's box is the newest visible window of the class.
press_return_on "$(newest_window InstallWizard 2)"
wait_for_exit "$second" 20; code=$EXIT_CODE
check "second installer ends with exit code 0 (got $code)" [ "$code" = 0 ]
check "first installer still runs" kill -0 "$first"
check "second installer logged why it stopped" grep -l -q "another installer is running" "$XDG_CONFIG_HOME/InstallWizard/InstallWizard/logs"/set_up_install_*

# A renamed copy started as an elevated continuation (four arguments) passes the name check, but
# not the machine's run lock: after waiting for it, it says another installation is in progress
# and installs nothing.
renamed=$(install_as mirova-setup-renamed)
"$renamed" "$work/Program Files/Mirova Render" "$work/Mirova WorkSpace" 1 0 & other=$!; children+=($other)
press_return_on "$(newest_window mirova-setup-renamed 1)"
wait_for_exit "$other" 30; code=$EXIT_CODE
check "continuation beside a running installer ends with exit code 0 (got $code)" [ "$code" = 0 ]
check "first installer still runs" kill -0 "$first"
check "continuation logs to its own folder why it stopped" grep -q "another installation holds the run lock" "$(log_of mirova-setup-renamed)"
check "continuation installed nothing" test ! -e "$work/Program Files/Mirova Render/mirova_launcher.exe"

# Three plain arguments are no continuation: the same file started with them beside the first
# one is refused by its name, as without arguments, and never asks for the run lock (which a
# continuation waits for).
"$wiz" a b c & stray=$!; children+=($stray)
press_return_on "$(newest_window InstallWizard 2)"
wait_for_exit "$stray" 30; code=$EXIT_CODE
check "three plain arguments beside a running installer end with exit code 0 (got $code)" [ "$code" = 0 ]
check "first installer still runs" kill -0 "$first"
stray_log=$(ls "$XDG_CONFIG_HOME/InstallWizard/InstallWizard/logs"/set_up_install_*."$stray" 2>/dev/null | head -n1)
check "three plain arguments: stopped by the name check" grep -q "another installer is running" "$stray_log"
check "three plain arguments: the run lock not waited for" test "$(grep -c "run lock" "$stray_log")" = 0
kill "$first" 2>/dev/null; wait "$first" 2>/dev/null

# 3. A run lock that cannot be used (its folder is a file, which not even an administrator's run
#    takes away) stops the installer with a box that says so, not with the other-installation
#    box. A named pipe in the lock file's place is replaced by this (root's) run: the window opens.
rm -rf "$XDG_CONFIG_HOME/InstallWizard"
lock_folder="$MIROVA_SYSTEM_ROOT/var/lock"
rm -rf "$lock_folder"; mkdir -p "$MIROVA_SYSTEM_ROOT/var"; : > "$lock_folder"
"$wiz" & pid=$!; children+=($pid)
box=$(wait_for_window "InstallWizard" 30) && press_return_on "$box"
wait_for_exit "$pid" 20; code=$EXIT_CODE
check "unusable run lock ends with exit code 0 (got $code)" [ "$code" = 0 ]
log=$(log_of InstallWizard)
check "log says the run lock cannot be used, and why" grep -q "the run lock cannot be used: .*mirova-installer.lock" "$log"
check "log does not blame another installation" test "$(grep -c "another installation holds the run lock" "$log")" = 0
rm -f "$lock_folder"; mkdir -m 1777 "$lock_folder"; mkfifo "$lock_folder/mirova-installer.lock"
rm -rf "$XDG_CONFIG_HOME/InstallWizard"
"$wiz" & pid=$!; children+=($pid)
window=$(wait_for_window "InstallWizard" 20)
check "window, not a box, opens over a named pipe in the lock's place" sh -c "xdotool getwindowgeometry '$window' | grep -q 650x368"
check "the lock is a plain file again" test -f "$lock_folder/mirova-installer.lock"
kill "$pid" 2>/dev/null; wait "$pid" 2>/dev/null

# 4. Offscreen start: the window comes up without a display and the log file is created (its
#    content is not read: the process is killed).
rm -rf "$XDG_CONFIG_HOME/InstallWizard"
QT_QPA_PLATFORM=offscreen "$wiz" & pid=$!; children+=($pid)
sleep 3
check "offscreen start keeps running" kill -0 "$pid"
check "offscreen start creates its log file" test -n "$(log_of InstallWizard)"
kill "$pid" 2>/dev/null; wait "$pid" 2>/dev/null

# 5. A continuation with arguments the hand-off never writes (a relative folder, a flag that is not
#    0 or 1, a name longer than the disk holds) is refused with the fatal box and exit code 0,
#    before anything is created.
args=$(install_as mirova-setup-args)
mkdir -p "$work/cwd"
long_name=$(printf '\xe7\x94\xa8%.0s' $(seq 1 86))  # 258 bytes: one name more than the disk holds
refuse_case() {  # refuse_case "description" "expected reason" ARGUMENT...
  local what=$1 reason=$2; shift 2
  rm -rf "$XDG_CONFIG_HOME/mirova-setup-args"
  (cd "$work/cwd" && exec "$args" "$@") & pid=$!; children+=($pid)
  press_return_on "$(newest_window mirova-setup-args 2)"
  wait_for_exit "$pid" 30; code=$EXIT_CODE
  [ "$code" = timeout ] && kill "$pid" 2>/dev/null
  check "$what: ends with exit code 0 (got $code)" [ "$code" = 0 ]
  check "$what: logs the refusal" grep -q "command line refused: .*$reason" "$(log_of mirova-setup-args)"
  check "$what: nothing created in the working folder" [ -z "$(ls -A "$work/cwd")" ]
  check "$what: no install folder created" test ! -e "$work/apps"
  rm -rf "$work/cwd"/* "$work/apps"
}
refuse_case "relative install folder" "install folder is not a full path" "rel/Mirova Render" "$work/ws" 1 1
refuse_case "flag 'no'" "flags must be 0 or 1" "$work/apps/Mirova Render" "$work/ws" 1 no
refuse_case "name longer than the disk holds" "too long for its disk" "$work/apps/$long_name" "$work/ws" 1 1

echo "$passes passed, $failures failed"
[ "$failures" -eq 0 ]
