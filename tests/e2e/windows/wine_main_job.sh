#!/usr/bin/env bash
# The installer's main job under wine, as a Windows user meets it: the Windows program started
# from the user's Downloads folder in a throwaway wine prefix, against the staging world on
# loopback (nginx release service and package, analytics collector), driven with xdotool under
# Xvfb like a person: terms, install, wait, "Run Mirova Render". Then what the installation left
# in wine's registry and file system, at the collector and in the log, with exact Windows data.
#
#   wine_main_job.sh WINBUILD [ROW]
#
# WINBUILD is the staging Windows build folder (its dist/InstallWizard.exe, or
# src/app/InstallWizard.exe, and tools/samplepackage/bin with the Windows launcher, thumbnail
# provider, python.exe and Uninstall.exe). Each row is a world of its own:
#   main            current user, default folders, downloaded package, Run.
#   allusers        custom panel, all users: the "runas" copy installs machine-wide.
#   chinese         Chinese (China) user locale: Chinese window and shortcut names.
#   offline         a package archive beside the installer: no release query, no download.
#   fault_download  the release record's MD5 is wrong: the retry state, the failure event.
#   fault_extract   a damaged package archive whose download passes its MD5 check: 7-Zip
#                   ends with a fatal error code, so the run stops with "Installation failed"
#                   and registers nothing (an incomplete tree is never reported installed).
#   silent          the unattended installation as a deployment tool starts it from a console:
#                   --silent --accept-terms, current user; exit code 0, the main row's
#                   registration and shortcuts, its lines on the caller's standard output, no
#                   window at any moment, no launch.
#   silent_allusers the same with --all-users: a wine prefix runs its programs with an elevated
#                   token, as a deployment tool running as an administrator does; the machine-wide
#                   registration and common shortcuts of the allusers row, from one process.
#   silent_fault    the same with a wrong MD5 in the release record: exit code 12, one line on
#                   standard error, nothing installed or registered.
# Screenshots go to docs/screenshots/windows/ when the row passes. Exit 0 when every check
# passed, 1 otherwise; the work folder is kept on failure under WINBUILD/kept (KEEP_WORK=1 keeps
# it always, in place).
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../../.." && pwd)
winbuild=$(cd "${1:?usage: wine_main_job.sh WINBUILD [ROW]}" && pwd) || exit 1
row=${2:-main}
case "$row" in
  main | allusers | chinese | offline | fault_download | fault_extract | silent | silent_allusers | silent_fault) ;;
  *) echo "unknown row: $row"; exit 2 ;;
esac

source "$here/../window_lib.sh"
source "$root/tests/lib/wine.sh"

programs=$winbuild/tools/samplepackage/bin
installer=$winbuild/dist/InstallWizard.exe
[ -f "$installer" ] || installer=$winbuild/src/app/InstallWizard.exe
for file in "$installer" "$programs/mirova_launcher.exe" "$programs/mra_thumbnail_provider.dll"; do
  [ -f "$file" ] || { echo "missing $file (build the Windows program and its sample programs)"; exit 1; }
done
command -v x86_64-w64-mingw32-gcc >/dev/null || { echo "missing x86_64-w64-mingw32-gcc"; exit 1; }

VERSION=2.6.1.0498        # the sample package's and the installer's version
PROVIDER_VERSION=2.6.1.0498  # the sample thumbnail provider's version resource
case "$row" in main) shot_prefix=en ;; chinese) shot_prefix=cn ;; *) shot_prefix=$row ;; esac

WORK=$(mktemp -d "${TMPDIR:-/tmp}/wine-$row.XXXXXX")
SHOTS=$WORK/shots
mkdir -p "$SHOTS"
INSTALLER_PID=

finish() {
  [ -n "$INSTALLER_PID" ] && kill "$INSTALLER_PID" 2>/dev/null
  wine_stop
  stage_down
  stop_xvfb
  if [ "$failures" -eq 0 ] && [ "${ROW_DONE:-0}" = 1 ]; then
    mkdir -p "$root/docs/screenshots/windows"
    cp "$SHOTS/$shot_prefix"-*.png "$root/docs/screenshots/windows/" 2>/dev/null
    [ "${KEEP_WORK:-0}" = 1 ] && echo "work kept: $WORK" || rm -rf "$WORK"
  else
    # Wine's own system files (about 700 MB) and the build's program are no evidence.
    rm -rf "$WORK/wine/prefix/drive_c/windows" ${DOWNLOADS:+"$DOWNLOADS/InstallWizard.exe"}
    keep_evidence "$WORK" "wine_$row" "$winbuild" "$WORK/installer.out"
  fi
}
trap finish EXIT

# --- the world --------------------------------------------------------------------------------

package_options=""
[ -f "$programs/python.exe" ] && package_options+=" --python $programs/python.exe"
[ -f "$programs/Uninstall.exe" ] && package_options+=" --uninstaller $programs/Uninstall.exe"
case "$row" in main | chinese | allusers | fault_download) rate=150k ;; *) rate=0 ;; esac
STAGE_PROGRAMS=$programs STAGE_PACKAGE_OPTIONS=$package_options STAGE_PAYLOAD_MB=4 STAGE_RATE=$rate \
  stage_up "$WORK" "$winbuild" || { echo "could not start the staging world"; exit 1; }
TREE=$WORK/package/tree
NGINX_PORT=$(sed -n 's|.*127.0.0.1:\([0-9]*\)/.*|\1|p' <<<"$STAGE_RELEASE_URL")

republish() {  # republish RELEASE_JSON: nginx on its port with another release record
  printf '%s\n' "$1" >"$WORK/release.json"
  "$root/tools/release-service/release-service.sh" stop "$WORK/nginx"
  "$root/tools/release-service/release-service.sh" start "$WORK/nginx" "$WORK/package/download" \
    "$WORK/release.json" "$NGINX_PORT" "$rate" >/dev/null
}
release_json() {  # release_json FILE [MD5]
  printf '{"code":0,"msg":"ok","data":{"latestAvailableInstaller":"http://127.0.0.1:%s/packages/%s","installerMd5":"%s","installerSize":%s}}' \
    "$NGINX_PORT" "$(basename "$1")" "${2:-$(md5sum "$1" | cut -d' ' -f1)}" "$(stat -c %s "$1")"
}

case "$row" in
  fault_download | silent_fault)
    republish "$(release_json "$STAGE_PACKAGE" 00000000000000000000000000000000)" ;;
  fault_extract)
    # The package archive inside the download archive is damaged in the middle of its packed
    # data; the download archive around it is sound and the release record carries its MD5.
    mkdir -p "$WORK/damaged"
    7zz x -bso0 -bsp0 -o"$WORK/damaged" "$STAGE_PACKAGE" || exit 1
    inner="$WORK/damaged/Mirova Render/mirovapackage.7z"
    head -c 65536 /dev/urandom | dd of="$inner" bs=1 seek=$(($(stat -c %s "$inner") / 3)) conv=notrunc status=none
    rm -f "$STAGE_PACKAGE"
    (cd "$WORK/damaged" && 7zz a -t7z -mx=0 -bso0 -bsp0 "$STAGE_PACKAGE" "Mirova Render") || exit 1
    republish "$(release_json "$STAGE_PACKAGE")" ;;
esac

locale=""
[ "$row" = chinese ] && locale=zh_CN
wine_prefix "$WORK/wine" $locale || exit 1
DRIVE_C=$(wine_unix_path 'C:\')
[ -d "$DRIVE_C/windows" ] || { echo "no drive C: in the prefix"; exit 1; }

# Windows folders as the prefix's Windows records them, and where they lie in the prefix.
APPDATA_W=$(wine_folder AppData)
LOCALAPPDATA_W=$(wine_folder "Local AppData")
DESKTOP_W=$(wine_folder Desktop)
PROGRAMS_W=$(wine_folder Programs)
COMMON_DESKTOP_W=$(wine_folder "Common Desktop")
COMMON_PROGRAMS_W=$(wine_folder "Common Programs")
DOWNLOADS_W=$(wine_folder "{374DE290-123F-4565-9164-39C4925E467B}")
PROGRAM_FILES_W=$(wine_reg_value 'HKLM\Software\Microsoft\Windows\CurrentVersion' ProgramFilesDir)
for folder in "$APPDATA_W" "$LOCALAPPDATA_W" "$DESKTOP_W" "$PROGRAMS_W" "$COMMON_DESKTOP_W" \
              "$COMMON_PROGRAMS_W" "$DOWNLOADS_W" "$PROGRAM_FILES_W"; do
  case "$folder" in C:\\*) ;; *) echo "the prefix lacks a shell folder (got \"$folder\")"; exit 1 ;; esac
done
unix_of() {  # a C: path (either separator) -> its file in the prefix
  local path=${1//\\//}
  printf '%s\n' "$DRIVE_C/${path#[Cc]:/}"
}
slashes() { printf '%s\n' "${1//\\//}"; }

# The Explorer stand-in (explorer_shim.c) and the trace files of the sample programs.
x86_64-w64-mingw32-gcc -municode -mwindows -O2 -o "$DRIVE_C/windows/explorer.exe" \
  "$here/explorer_shim.c" -lshell32 || { echo "could not build the Explorer stand-in"; exit 1; }
mkdir -p "$DRIVE_C/e2e"
export MIROVA_LAUNCHER_TRACE='C:\e2e\launcher.trace' MIROVA_PROVIDER_TRACE='C:\e2e\provider.trace'
export MIROVA_EXPLORER_TRACE='C:\e2e\explorer.trace'

# The user's profile as Windows records it (wine writes C:\users\<name>, which the registration
# of all-users installations, looking for "\Users\", would pass over).
PROFILE_SID=$(wine_run reg query 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\ProfileList' 2>/dev/null \
  | tr -d '\r' | grep -o 'S-1-5-21-[0-9-]*' | head -n1)
profile_key="HKLM\Software\Microsoft\Windows NT\CurrentVersion\ProfileList\\$PROFILE_SID"
profile=$(wine_reg_value "$profile_key" ProfileImagePath)
wine_run reg add "$profile_key" /v ProfileImagePath /d "C:\\Users\\${profile##*\\}" /f >/dev/null 2>&1 \
  || { echo "could not set the profile path"; exit 1; }

# The installer as the browser left it: in the user's Downloads folder.
DOWNLOADS=$(unix_of "$DOWNLOADS_W")
mkdir -p "$DOWNLOADS"
cp "$installer" "$DOWNLOADS/InstallWizard.exe"
INSTALLER_W="$DOWNLOADS_W\\InstallWizard.exe"
if [ "$row" = offline ]; then
  7zz e -bso0 -bsp0 -o"$DOWNLOADS" "$STAGE_PACKAGE" "Mirova Render/mirovapackage.7z" || exit 1
fi
: >"$WORK/nginx/logs/access.log"

window_start_xvfb
# The signed-in desktop's shell window (shell_shim.c), through which the installer starts the
# launcher as the desktop user; it ends with the prefix's wine server.
x86_64-w64-mingw32-gcc -municode -mwindows -O2 -o "$DRIVE_C/e2e/shell.exe" "$here/shell_shim.c" \
  || { echo "could not build the shell stand-in"; exit 1; }
wine 'C:\e2e\shell.exe' >>"$WORK/shell.out" 2>&1 &

# --- driving the window -----------------------------------------------------------------------

start_installer() {
  (cd "$DOWNLOADS" && exec env "${WINE_LOCALE_ENV[@]}" wine "$INSTALLER_W") >>"$WORK/installer.out" 2>&1 &
  INSTALLER_PID=$!
}

# The installer's window: frameless, 650 pixels wide, titled "InstallWizard" (newest first).
wine_window() {  # wine_window SECONDS -> window id
  local deadline=$((SECONDS + $1)) id
  while [ "$SECONDS" -lt "$deadline" ]; do
    for id in $(xdotool search --onlyvisible --name '^InstallWizard$' 2>/dev/null | sort -rn); do
      xdotool getwindowgeometry "$id" 2>/dev/null | grep -q 'Geometry: 650x' && { echo "$id"; return 0; }
    done
    sleep 0.3
  done
  return 1
}

# Another visible window of the installer beside its main one: the fatal message box.
message_box() {  # message_box MAIN_WINDOW -> window id
  xdotool search --onlyvisible --name 'InstallWizard' 2>/dev/null | grep -vx "$1" | head -n1
}

# outcome WINDOW PID SECONDS -> complete, failed, fatal, gone or timeout
outcome() {
  local deadline=$((SECONDS + $3)) got
  while [ "$SECONDS" -lt "$deadline" ]; do
    [ -n "$(message_box "$1")" ] && { echo fatal; return; }
    got=$(window_outcome "$1" "$2" 1)
    [ "$got" = timeout ] || { echo "$got"; return; }
  done
  echo timeout
}

# Once the package file is arriving, a moment for the speed text, then the picture.
shoot_download() {  # shoot_download WINDOW FILE
  local name
  name=$(basename "$(jq -r .data.latestAvailableInstaller "$WORK/release.json")")
  for _ in $(seq 1 100); do [ -s "$DOWNLOADS/$name" ] && break; sleep 0.1; done
  sleep 1.5
  shot "$1" "$2"
}

# The box's OK (Return, or the window's close request) ends the process.
dismiss_box() {
  local box
  box=$(message_box "$1")
  [ -n "$box" ] || return 0
  shot "$box" "$SHOTS/$shot_prefix-box.png"
  press_return_on "$box"
  sleep 2
  [ -n "$(message_box "$1")" ] && xdotool windowclose "$box" 2>/dev/null
  true
}

# --- what the installation left ---------------------------------------------------------------

ini_value() {  # ini_value FILE SECTION KEY (INI as QSettings writes it)
  python3 - "$@" <<'PY'
import sys
path, section, key = sys.argv[1:4]
current = None
try:
    text = open(path, encoding="utf-8-sig").read()
except OSError:
    sys.exit(1)
for line in text.splitlines():
    line = line.strip()
    if line.startswith("[") and line.endswith("]"):
        current = line[1:-1]
    elif current == section and "=" in line and line.split("=", 1)[0].strip() == key:
        print(line.split("=", 1)[1].strip())
        sys.exit(0)
sys.exit(1)
PY
}

registered() {  # registered KEY NAME EXPECTED-DATA: a REG_SZ value with exactly that data
  local got
  got=$(wine_reg_query "$1" "$2")
  [ "$got" = "REG_SZ"$'\t'"$3" ] || { echo "  $1 [$2]: got \"${got:-nothing}\""; return 1; }
}
absent() { ! wine_reg_query "$1" "$2" >/dev/null; }

shortcut() {  # shortcut LINK-UNIX-PATH TARGET WORKDIR
  local target workdir arguments
  [ -f "$1" ] || { echo "  no file $1"; return 1; }
  target=$(wine_lnk "$1" target); workdir=$(wine_lnk "$1" working_dir); arguments=$(wine_lnk "$1" arguments)
  [ "$target|$workdir|$arguments" = "$2|$3|" ] \
    || { echo "  $1: target \"$target\", working folder \"$workdir\", arguments \"$arguments\""; return 1; }
}

# The glog files, read after the installer has ended: Qt's application-configuration location
# (the local application data folder and the program's name), the program's name again, logs.
log_files() { ls "$(unix_of "$LOCALAPPDATA_W")/InstallWizard/InstallWizard/logs"/set_up_install_* 2>/dev/null; }
logged() {  # logged TEXT [grep option]: some log file has a line with TEXT
  local f
  while read -r f; do grep -q ${2:--F} -- "$1" "$f" && return 0; done < <(log_files)
  return 1
}
matches() { grep -Eqx -- "$2" <<<"$1"; }

tracked_names() { jq -r 'select(.backend == "tracking") | .record.event' "$STAGE_EVENTS" | paste -sd' '; }
measured_names() { jq -r 'select(.backend == "measurement") | .name' "$STAGE_EVENTS" | sort | paste -sd' '; }

# Everything a completed installation registers, for SCOPE (HKCU or HKLM) and folder TARGET_W.
check_registration() {  # check_registration SCOPE TARGET_W
  local scope=$1 w=$2 open uninstall
  open="\"$w\\mirova_launcher.exe\" -startFile=\"%1\""
  uninstall="$scope\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Mirova Render"
  local rows=(
    "$scope\\SOFTWARE\\Classes\\.mra|(Default)|mirovarendermra"
    "$scope\\SOFTWARE\\Classes\\mirovarendermra\\DefaultIcon|(Default)|\"$w\\icons\\mra.ico\""
    "$scope\\SOFTWARE\\Classes\\mirovarendermra\\shell\\open\\command|(Default)|$open"
    "$uninstall|DisplayIcon|$w\\mirova_launcher.exe"
    "$uninstall|DisplayName|Mirova Render $VERSION"
    "$uninstall|DisplayVersion|$VERSION"
    "$uninstall|UninstallString|$w\\Uninstall.exe"
    "$uninstall|BenchmarkPath_${VERSION%.*.*}|$w\\mirova_launcher.exe"
    "$scope\\SOFTWARE\\Classes\\.mrs|(Default)|mirovarender"
    "$scope\\SOFTWARE\\Classes\\mirovarender\\shell\\open\\command|(Default)|$open"
    "$scope\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\mirova_launcher.exe|(Default)|$w\\mirova_launcher.exe"
    "$scope\\SOFTWARE\\Classes\\mirovarender\\DefaultIcon|(Default)|\"$w\\icons\\document.ico\""
  )
  local item key name data
  for item in "${rows[@]}"; do
    IFS='|' read -r key name data <<<"$item"
    check "registry $key [$name] = $data" registered "$key" "$name" "$data"
  done
  local other=HKLM; [ "$scope" = HKLM ] && other=HKCU
  check "nothing of the installation under $other" eval \
    "absent '$other\\SOFTWARE\\Classes\\.mra' '' && absent '$other\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Mirova Render' DisplayName"
  # Per user in both scopes.
  check "thumbnail provider's registered version under HKCU" \
    registered 'HKCU\SOFTWARE\Classes\mirovathumbnail\provider' '(Default)' "$PROVIDER_VERSION"
}

# The installed tree, the configuration folder, the workspace, Python, provider and extensions.
check_installed_files() {  # check_installed_files TARGET_W WORKSPACE_W
  local w=$1 target config_name config workspace
  target=$(unix_of "$w")
  config_name=$(printf %s "$(slashes "$w")" | md5sum | cut -d' ' -f1)
  config=$(unix_of "$APPDATA_W\\MirovaConfig\\$config_name")
  workspace=$(unix_of "$2")
  check "launcher installed in $w" cmp -s "$target/mirova_launcher.exe" "$TREE/mirova_launcher.exe"
  check "uninstaller named by the uninstall entry is there" cmp -s "$target/Uninstall.exe" "$TREE/Uninstall.exe"
  check "install tree points at its configuration folder ($config_name)" \
    [ "$(ini_value "$target/config.ini" ConfigPath Path)" = "$config_name" ]
  check "configuration folder's config.ini has the version" \
    [ "$(ini_value "$config/config.ini" Version InstallerVersion)" = "$VERSION" ]
  check "usr.ini: workspace $(slashes "$2"), assets migrated" \
    [ "$(ini_value "$config/usr/usr.ini" libPath dir)|$(ini_value "$config/usr/usr.ini" AssetMig Mig)" = "$(slashes "$2")|1" ]
  check "usr.ini keeps the package's own settings" [ "$(ini_value "$config/usr/usr.ini" General renderQuality)" = high ]
  local f missing=""
  for f in m2/black_texture.jpg m2/normal.jpg m2/white_texture.jpg ext/33/texture.hdr; do
    cmp -s "$workspace/content/$f" "$TREE/mirova_immerse/content/$f" || missing+=" $f"
  done
  check "default content in the workspace $2${missing:+ (missing:$missing)}" [ -z "$missing" ]
  local python=$target/Engine/Binaries/ThirdParty
  7zz e -so "$TREE/Engine/Binaries/ThirdParty/Python3.zip" Python3/python.exe >"$WORK/python.exe" 2>/dev/null
  check "Python runtime unpacked in place, archive kept" \
    eval 'cmp -s "$python/Python3/python.exe" "$WORK/python.exe" && [ -f "$python/Python3.zip" ]'
  local trace expected_dll
  trace=$({ tr -d '\r' <"$DRIVE_C/e2e/provider.trace"; } 2>/dev/null)
  expected_dll="registered $w\\framework\\mra_thumbnail_provider.dll"
  check "thumbnail provider registered once, from the install tree (trace: \"$trace\")" \
    [ "$trace" = "$expected_dll" ]
  check "web extensions moved into the configuration folder" eval \
    'diff -r "$TREE/web/extensions" "$config/extensions" >/dev/null && [ ! -e "$target/web/extensions" ]'
}

check_client_id() {  # check_client_id ZUERST
  local cid
  cid=$(wine_reg_query 'HKCU\Software\Mirova Render\Render' CID)
  CID=${cid#REG_SZ$'\t'}
  check "client id in the registry: 32 lower-case hex digits (got \"$cid\")" matches "$cid" "REG_SZ"$'\t''[0-9a-f]{32}'
  check "Zuerst = $1" [ "$(wine_reg_query 'HKCU\Software\Mirova Render\Render' Zuerst)" = "REG_DWORD"$'\t'"$1" ]
  check "cid.dat beside the launcher's settings holds exactly the id" \
    eval '[ -n "$CID" ] && [ "$(cat "$(unix_of "$LOCALAPPDATA_W\\mirova_launcher\\cid.dat")" 2>/dev/null)" = "$CID" ]'
  check "events carry the client id" eval \
    '[ -n "$CID" ] && [ "$(jq -r "select(.backend == \"tracking\") | .record.properties.cid" "$STAGE_EVENTS" | sort -u)" = "$CID" ] &&
     [ "$(jq -r "select(.backend == \"measurement\") | .client_id" "$STAGE_EVENTS" | sort -u)" = "$CID" ]'
}

# An installation for all users: the common shortcuts, none of the user's own.
check_machine_shortcuts() {
  check "common desktop shortcut" shortcut "$(unix_of "$COMMON_DESKTOP_W")/$name.lnk" \
    "$machine_target\\mirova_launcher.exe" "$machine_target"
  check "common start-menu shortcut" shortcut "$(unix_of "$COMMON_PROGRAMS_W")/$name/$name.lnk" \
    "$machine_target\\mirova_launcher.exe" "$machine_target"
  check "no shortcuts of the user" eval \
    '[ ! -e "$(unix_of "$DESKTOP_W")/$name.lnk" ] && [ ! -e "$(unix_of "$PROGRAMS_W")/$name" ]'
}

# After "Run Mirova Render": Explorer was asked to open the quoted launcher path, and the
# launcher ran with the installed version and workspace.
check_launch() {  # check_launch TARGET_W WORKSPACE_W
  local request trace
  for _ in $(seq 1 300); do grep -q '^version: ' "$DRIVE_C/e2e/launcher.trace" 2>/dev/null && break; sleep 0.2; done
  request=$({ tr -d '\r' <"$DRIVE_C/e2e/explorer.trace"; } 2>/dev/null | sed -E 's/^.*explorer\.exe"? +//I')
  check "Explorer asked to open \"$1\\mirova_launcher.exe\" (got: $request)" \
    [ "$request" = "\"$1\\mirova_launcher.exe\"" ]
  trace=$({ tr -d '\r' <"$DRIVE_C/e2e/launcher.trace"; } 2>/dev/null)
  local expected="product: Mirova Render"$'\n'"version: $VERSION"$'\n'"workspace: $(slashes "$2")"
  check "launcher ran once: version $VERSION, workspace $(slashes "$2") (trace: $(echo $trace))" \
    [ "$trace" = "$expected" ]
}

# --- the rows ---------------------------------------------------------------------------------

user_target="$APPDATA_W\\Mirova Render"
machine_target="$PROGRAM_FILES_W\\Mirova Render"
WORKSPACE_W='C:\Mirova WorkSpace'  # the roomiest fixed drive: the prefix has only C:
name="Mirova Render"
[ "$row" = chinese ] && name="Mirova渲染器"

# The unattended rows: started from the console of a deployment script, with no person at the
# screen (the X server is there, so that a window would show if one were made).
silent_installer() {  # silent_installer ARGUMENT...: EXIT_CODE, $WORK/silent.out and .err afterwards
  (cd "$DOWNLOADS" && exec env "${WINE_LOCALE_ENV[@]}" wine "$INSTALLER_W" "$@") \
    >"$WORK/silent.out" 2>"$WORK/silent.err" </dev/null &
  INSTALLER_PID=$!
  WINDOWS_SEEN=""
  # Any window of the installer during the whole run is a failure: its title is its name.
  while kill -0 "$INSTALLER_PID" 2>/dev/null; do
    WINDOWS_SEEN+=$(xdotool search --onlyvisible --name 'InstallWizard|Mirova' 2>/dev/null)
    sleep 0.2
  done
  wait "$INSTALLER_PID"; EXIT_CODE=$?
  INSTALLER_PID=
  tr -d '\r' <"$WORK/silent.out" >"$WORK/silent.out.txt"
  tr -d '\r' <"$WORK/silent.err" >"$WORK/silent.err.txt"
  cat "$WORK/silent.out.txt" "$WORK/silent.err.txt" >>"$WORK/installer.out"
}

case "$row" in silent*) ;; *)
start_installer
wid=$(wine_window 120) || { echo "FAIL: no installer window"; failures=$((failures + 1)); exit 1; }
sleep 2  # the first paint
shot "$wid" "$SHOTS/$shot_prefix-1-ready.png"
;; esac

case "$row" in
silent | silent_allusers | silent_fault)
  if [ "$row" = silent_allusers ]; then
    silent_installer --silent --accept-terms --all-users
    scope="all users"; silent_target=$machine_target
  else
    silent_installer --silent --accept-terms
    scope="the current user"; silent_target=$user_target
  fi
  expected=0; [ "$row" = silent_fault ] && expected=12
  check "unattended installer exits with $expected (got $EXIT_CODE)" [ "$EXIT_CODE" = "$expected" ]
  check "no window at any moment of the run" [ -z "$WINDOWS_SEEN" ]
  check "its lines reach the caller's standard output" \
    grep -qF "Installing Mirova Render for $scope into $silent_target, workspace $WORKSPACE_W" "$WORK/silent.out.txt"
  check "the last line names the log file: $(tail -n1 "$WORK/silent.out.txt")" eval \
    'tail -n1 "$WORK/silent.out.txt" | grep -qF "Log file: $LOCALAPPDATA_W\\InstallWizard\\InstallWizard\\logs\\set_up_install_"'
  if [ "$row" != silent_fault ]; then
    check "nothing on standard error: $(cat "$WORK/silent.err.txt")" [ ! -s "$WORK/silent.err.txt" ]
    check "phases and progress on standard output" eval \
      'grep -q "^Downloading: 100 %$" "$WORK/silent.out.txt" && grep -q "^Registering$" "$WORK/silent.out.txt" && grep -q "^Installation complete\.$" "$WORK/silent.out.txt"'
  else
    check "one line on standard error, the MD5 (got: $(cat "$WORK/silent.err.txt"))" eval \
      '[ "$(grep -c . "$WORK/silent.err.txt")" = 1 ] && grep -q "does not match its MD5 checksum" "$WORK/silent.err.txt"'
  fi
  ;;
main | chinese | offline | fault_download | fault_extract)
  terms=$POINT_TERMS
  [ "$row" = chinese ] && terms="225 257"  # the Chinese layout moves the terms box 55 pixels right
  click_at "$wid" $terms
  sleep 0.4
  click_at "$wid" $POINT_INSTALL
  case "$row" in
    main | chinese | fault_download) shoot_download "$wid" "$SHOTS/$shot_prefix-2-downloading.png" ;;
    *) sleep 0.5; shot "$wid" "$SHOTS/$shot_prefix-2-started.png" ;;
  esac
  got=$(outcome "$wid" "$INSTALLER_PID" 180)
  # A message box is a window of its own, over the installer's: the picture takes the screen.
  [ "$got" = fatal ] && shot root "$SHOTS/$shot_prefix-3-$got.png" || shot "$wid" "$SHOTS/$shot_prefix-3-$got.png"
  expected=complete
  [ "$row" = fault_download ] && expected=failed
  [ "$row" = fault_extract ] && expected=fatal
  check "window reaches the $expected state (got $got)" [ "$got" = "$expected" ]
  if [ "$got" = complete ] && [ "$row" != fault_extract ]; then
    click_at "$wid" $POINT_LAUNCH
  elif [ "$got" = fatal ]; then
    dismiss_box "$wid"
  elif [ "$got" != gone ]; then
    sleep 1  # the last state's events leave
    click_at "$wid" $POINT_CLOSE
  fi
  wait_for_exit "$INSTALLER_PID" 30
  INSTALLER_PID=
  check "installer exits with 0 (got $EXIT_CODE)" [ "$EXIT_CODE" = 0 ]
  ;;
allusers)
  click_at "$wid" $POINT_CUSTOM
  sleep 0.6
  click_at "$wid" $POINT_SCOPE_ALL
  sleep 0.6
  click_at "$wid" $POINT_TERMS
  sleep 0.4
  shot "$wid" "$SHOTS/$shot_prefix-2-all-users.png"
  click_at "$wid" $POINT_INSTALL
  wait_for_exit "$INSTALLER_PID" 60
  check "first installer hands over and exits with 0 (got $EXIT_CODE)" [ "$EXIT_CODE" = 0 ]
  [ "$EXIT_CODE" = timeout ] && { shot "$wid" "$SHOTS/$shot_prefix-3-no-hand-off.png"; exit 1; }
  INSTALLER_PID=
  copy=$(wine_window 90)
  check "the elevated copy shows its window at once" [ -n "$copy" ]
  if [ -n "$copy" ]; then
    shoot_download "$copy" "$SHOTS/$shot_prefix-3-downloading.png"
    copy_pid=$(wine_pids 'InstallWizard\.exe' | head -n1)
    got=$(outcome "$copy" "${copy_pid:-$$}" 180)
    shot "$copy" "$SHOTS/$shot_prefix-4-$got.png"
    check "the copy completes the installation (got $got)" [ "$got" = complete ]
    [ "$got" = complete ] && click_at "$copy" $POINT_LAUNCH
    [ "$got" = fatal ] && dismiss_box "$copy"
    for _ in $(seq 1 150); do [ -z "$(wine_pids 'InstallWizard\.exe')" ] && break; sleep 0.2; done
    check "the copy ends after Run" [ -z "$(wine_pids 'InstallWizard\.exe')" ]
  fi
  ;;
esac
wine_wait 60 || echo "note: programs of the prefix still ran 60 s after the installer: $(wine_pids .)"
wine_hold
wait_for_tracked A_installer_install_result true 10 \
  || wait_for_tracked A_installer_download_result true 5

case "$row" in
silent)
  check_registration HKCU "$user_target"
  check_installed_files "$user_target" "$WORKSPACE_W"
  check_client_id 1
  check "desktop shortcut \"$name.lnk\"" \
    shortcut "$(unix_of "$DESKTOP_W")/$name.lnk" "$user_target\\mirova_launcher.exe" "$user_target"
  check "start-menu shortcut \"$name\\$name.lnk\"" \
    shortcut "$(unix_of "$PROGRAMS_W")/$name/$name.lnk" "$user_target\\mirova_launcher.exe" "$user_target"
  check "no common shortcuts" eval \
    '[ ! -e "$(unix_of "$COMMON_DESKTOP_W")/$name.lnk" ] && [ ! -e "$(unix_of "$COMMON_PROGRAMS_W")/$name" ]'
  check "the downloaded archive is the published one" cmp -s "$DOWNLOADS/$(basename "$STAGE_PACKAGE")" "$STAGE_PACKAGE"
  check "the application was not started" eval \
    '[ ! -s "$DRIVE_C/e2e/explorer.trace" ] && [ ! -s "$DRIVE_C/e2e/launcher.trace" ]'
  check "events of a window run without the clicks (got: $(tracked_names))" \
    [ "$(tracked_names)" = "A_setup_open A_installer_download_result A_installer_install_result" ]
  check "measurement back end got the same events" eval \
    '[ "$(measured_names)" = "A_installer_download_result A_installer_install_result A_setup_open" ]'
  check "install done, first installation" \
    [ "$(tracked_count A_installer_install_result '.status == "done" and .install_status == "first" and .error_code == 0')" = 1 ]
  check "one log file" [ "$(log_files | grep -c .)" = 1 ]
  ;;
silent_allusers)
  check_registration HKLM "$machine_target"
  check_installed_files "$machine_target" "$WORKSPACE_W"
  check "nothing in the current user's default folder" test ! -e "$(unix_of "$user_target")/mirova_launcher.exe"
  check_machine_shortcuts
  check "the application was not started" eval \
    '[ ! -s "$DRIVE_C/e2e/explorer.trace" ] && [ ! -s "$DRIVE_C/e2e/launcher.trace" ]'
  check "the user's profile ($PROFILE_SID) gets its own uninstall icon" registered \
    "HKU\\$PROFILE_SID\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Mirova Render" DisplayIcon "$machine_target\\mirova_launcher.exe"
  check "events of a window run without the clicks, from one process (got: $(tracked_names))" \
    [ "$(tracked_names)" = "A_setup_open A_installer_download_result A_installer_install_result" ]
  check "install done, first installation" \
    [ "$(tracked_count A_installer_install_result '.status == "done" and .install_status == "first" and .error_code == 0')" = 1 ]
  check "one log file" [ "$(log_files | grep -c .)" = 1 ]
  ;;
silent_fault)
  check "nothing installed" eval \
    '[ -z "$(ls -A "$(unix_of "$user_target")" 2>/dev/null)" ] && absent "HKCU\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Mirova Render" DisplayIcon && absent "HKCU\\SOFTWARE\\Classes\\.mra" "" && [ ! -e "$(unix_of "$DESKTOP_W")/$name.lnk" ]'
  check "events: start, download failure (got: $(tracked_names))" \
    [ "$(tracked_names)" = "A_setup_open A_installer_download_result" ]
  check "download failure reported: error 0, retry 0" \
    [ "$(tracked_count A_installer_download_result '.status == "error" and .error_code == 0 and .retry == 0')" = 1 ]
  check "refused bytes neither under the package's name nor kept" eval \
    '[ ! -e "$DOWNLOADS/$(basename "$STAGE_PACKAGE")" ] && [ ! -e "$DOWNLOADS/$(basename "$STAGE_PACKAGE").part" ]'
  ;;
main | chinese | offline)
  check_registration HKCU "$user_target"
  check_installed_files "$user_target" "$WORKSPACE_W"
  check_client_id 1
  if [ "$row" != offline ]; then
    check "the downloaded archive is the published one" cmp -s "$DOWNLOADS/$(basename "$STAGE_PACKAGE")" "$STAGE_PACKAGE"
    check "the unpack folder of the download is gone" test ! -e "$DOWNLOADS/$(basename "${STAGE_PACKAGE%.*}")"
  fi
  target_w=$user_target
  check "desktop shortcut \"$name.lnk\"" \
    shortcut "$(unix_of "$DESKTOP_W")/$name.lnk" "$target_w\\mirova_launcher.exe" "$target_w"
  check "start-menu shortcut \"$name\\$name.lnk\"" \
    shortcut "$(unix_of "$PROGRAMS_W")/$name/$name.lnk" "$target_w\\mirova_launcher.exe" "$target_w"
  check "no common shortcuts" eval \
    '[ ! -e "$(unix_of "$COMMON_DESKTOP_W")/$name.lnk" ] && [ ! -e "$(unix_of "$COMMON_PROGRAMS_W")/$name" ]'
  [ "$row" = chinese ] && check "no shortcut under the English name" \
    test ! -e "$(unix_of "$DESKTOP_W")/Mirova Render.lnk"
  check_launch "$target_w" "$WORKSPACE_W"
  if [ "$row" = offline ]; then
    check "events: start, install start, install result only" \
      [ "$(tracked_names)" = "A_setup_open A_installer_install_start_click A_installer_install_result" ]
    check "no release query and no download reached the release service" [ ! -s "$WORK/nginx/logs/access.log" ]
    check "the package archive beside the installer stays" test -f "$DOWNLOADS/mirovapackage.7z"
    check "log names the package beside the installer" \
      logged "installler path : $(slashes "$DOWNLOADS_W")/mirovapackage.7z"
  else
    check "events in order: start, download start, download result, install start, install result" \
      [ "$(tracked_names)" = "A_setup_open A_installer_download_start_click A_installer_download_result A_installer_install_start_click A_installer_install_result" ]
    check "download done, retry 0, error 0" \
      [ "$(tracked_count A_installer_download_result '.status == "done" and .retry == 0 and .error_code == 0')" = 1 ]
  fi
  check "measurement back end got the same events" eval \
    '[ -n "$(measured_names)" ] && [ "$(measured_names)" = "$(jq -r "select(.backend == \"tracking\") | .record.event" "$STAGE_EVENTS" | sort | paste -sd" ")" ]'
  check "install start for the current user" [ "$(tracked_count A_installer_install_start_click '.permission == "current"')" = 1 ]
  check "install done, first installation" \
    [ "$(tracked_count A_installer_install_result '.status == "done" and .install_status == "first" and .error_code == 0')" = 1 ]
  check "common properties: version, env, product" \
    [ "$(tracked_events A_setup_open | jq -r '[.installer_version, .env, .platform_type] | join("|")')" = "$VERSION|CN|Mirova Render" ]
  language=$(measured_events A_setup_open | jq -r .local_language)
  if [ "$row" = chinese ]; then
    check "reported interface language is Chinese (got $language)" [ "$language" = zh-CN ]
  else
    check "reported interface language is not Chinese (got $language)" eval '[ -n "$language" ] && [ "${language#zh}" = "$language" ]'
  fi
  check "one log file under $(slashes "$LOCALAPPDATA_W")/InstallWizard/InstallWizard/logs" \
    [ "$(log_files | grep -c '/set_up_install_[0-9]\{8\}-[0-9]\{6\}\.[0-9]*$')" = 1 ]
  check "log: the desktop link with its Windows path" \
    logged "desk top link : $(slashes "$DESKTOP_W")/$name.lnk  file exist: 1"
  check "log: the start-menu link with its Windows path" \
    logged "menu link : $(slashes "$PROGRAMS_W")/$name/$name.lnk  file exist: 1"
  ;;
allusers)
  check_registration HKLM "$machine_target"
  check_installed_files "$machine_target" "$WORKSPACE_W"
  check_client_id 0
  check "nothing in the current user's default folder" test ! -e "$(unix_of "$user_target")/mirova_launcher.exe"
  check_machine_shortcuts
  check "the user's profile ($PROFILE_SID) gets its own uninstall icon" registered \
    "HKU\\$PROFILE_SID\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Mirova Render" DisplayIcon "$machine_target\\mirova_launcher.exe"
  check_launch "$machine_target" "$WORKSPACE_W"
  check "both processes reported the start, the copy the rest" \
    [ "$(tracked_names)" = "A_setup_open A_setup_open A_installer_download_start_click A_installer_download_result A_installer_install_start_click A_installer_install_result" ]
  # The copy checks no folder, so the install folder is not marked as needing elevation. Its
  # client id was already settled by the first process, but nothing was installed before this
  # run: the copy reports a first installation, as the first process would.
  check "install start reported with permission \"current\"" \
    [ "$(tracked_count A_installer_install_start_click '.permission == "current"')" = 1 ]
  check "install done, first installation (none existed before the run)" \
    [ "$(tracked_count A_installer_install_result '.status == "done" and .install_status == "first" and .error_code == 0')" = 1 ]
  check "two log files, one per process" [ "$(log_files | grep -c .)" = 2 ]
  check "log: the common desktop link" \
    logged "desk top link : $(slashes "$COMMON_DESKTOP_W")/$name.lnk  file exist: 1"
  check "log: the common start-menu link" \
    logged "menu link : $(slashes "$COMMON_PROGRAMS_W")/$name/$name.lnk  file exist: 1"
  ;;
fault_download)
  check "nothing installed" eval \
    '[ -z "$(ls -A "$(unix_of "$user_target")" 2>/dev/null)" ] && absent "HKCU\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Mirova Render" DisplayIcon && [ ! -e "$(unix_of "$DESKTOP_W")/$name.lnk" ]'
  check "events: start, download start, download result" \
    [ "$(tracked_names)" = "A_setup_open A_installer_download_start_click A_installer_download_result" ]
  check "download failure reported: error 0, time 0, retry 0" \
    [ "$(tracked_count A_installer_download_result '.status == "error" and .error_code == 0 and .download_time == 0 and .retry == 0')" = 1 ]
  check "measurement back end got the failure" \
    [ "$(measured_events A_installer_download_result | jq -r .status)" = error ]
  # Every byte arrived, the check refused them: they never get the package's name, and a file
  # that failed the check is not kept for a resume either.
  check "log: all bytes arrived, the check refused them" logged "md5 mismatch: "
  check "refused bytes neither under the package's name nor kept" eval \
    '[ ! -e "$DOWNLOADS/$(basename "$STAGE_PACKAGE")" ] && [ ! -e "$DOWNLOADS/$(basename "$STAGE_PACKAGE").part" ]'
  check "log: the failure signal" logged "recieve DownloadFail signal"
  ;;
fault_extract)
  # 7-Zip ends normally with its fatal-error code 2 on the damaged package archive: the tree is
  # incomplete, so the run reports the failure and registers nothing.
  check "download done" [ "$(tracked_count A_installer_download_result '.status == "done"')" = 1 ]
  check "install reported as failed, error code 2" \
    [ "$(tracked_count A_installer_install_result '.status == "error" and .error_code == 2')" = 1 ]
  check "no install success reported" [ "$(tracked_count A_installer_install_result '.status == "done"')" = 0 ]
  check "nothing registered" \
    absent "HKCU\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Mirova Render" DisplayVersion
  check "log: 7-Zip's fatal exit code" logged " exit code : 2"
  echo "-- log lines of the extraction:"
  while read -r f; do grep -E 'unzip|exit code|extract|install result|exitcode' "$f"; done < <(log_files)
  ;;
esac

if [ "$failures" -ne 0 ]; then
  echo "-- installer output:"; tail -n 20 "$WORK/installer.out"
  echo "$failures check(s) failed"
  exit 1
fi
ROW_DONE=1
echo "all checks passed"
exit 0
