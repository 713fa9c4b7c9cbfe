#!/usr/bin/env bash
# The installer's window on a high-DPI Windows desktop, under wine: the prefix's user has a
# display setting of DPI dots per inch (LogPixels), the staging program starts from the user's
# Downloads folder against the staging world, and its window must come up scaled as a whole: the
# 650 x 368 form at DPI/96 of its size, its controls where the scaled form puts them (the close
# button is clicked at its scaled place, and the process must end with 0).
#
#   wine_hidpi.sh WINBUILD DPI      (WINBUILD: the staging Windows build folder; DPI 144 or 192)
#
# The screenshot goes to docs/screenshots/windows/hidpi-DPI-ready.png when the row passes. Exit 0
# when every check passed, 1 otherwise; a failed run keeps its work folder under WINBUILD/kept.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../../.." && pwd)
winbuild=$(cd "${1:?usage: wine_hidpi.sh WINBUILD DPI}" && pwd) || exit 1
dpi=${2:?usage: wine_hidpi.sh WINBUILD DPI}
case "$dpi" in 144 | 192) ;; *) echo "DPI must be 144 or 192, not $dpi"; exit 2 ;; esac

source "$here/../window_lib.sh"
source "$root/tests/lib/wine.sh"

programs=$winbuild/tools/samplepackage/bin
installer=$winbuild/dist/InstallWizard.exe
[ -f "$installer" ] || installer=$winbuild/src/app/InstallWizard.exe
for file in "$installer" "$programs/mirova_launcher.exe" "$programs/mra_thumbnail_provider.dll"; do
  [ -f "$file" ] || { echo "missing $file (build the Windows program and its sample programs)"; exit 1; }
done

# The form scaled by DPI/96, rounded as Qt rounds a scaled size; a point of the form likewise.
scaled() { echo $((($1 * dpi + 48) / 96)); }
WIDTH=$(scaled 650)
HEIGHT=$(scaled 368)
SHOT=hidpi-$dpi-ready.png

WORK=$(mktemp -d "${TMPDIR:-/tmp}/wine-hidpi-$dpi.XXXXXX")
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
    cp "$SHOTS/$SHOT" "$root/docs/screenshots/windows/"
    [ "${KEEP_WORK:-0}" = 1 ] && echo "work kept: $WORK" || rm -rf "$WORK"
  else
    # Wine's own system files (about 700 MB) and the build's program are no evidence.
    rm -rf "$WORK/wine/prefix/drive_c/windows" ${DOWNLOADS:+"$DOWNLOADS/InstallWizard.exe"}
    keep_evidence "$WORK" "wine_hidpi_$dpi" "$winbuild" "$WORK/installer.out"
  fi
}
trap finish EXIT

# The world: release service and collector on loopback. The window only has to come up ready;
# the smallest payload keeps the package quick to build.
STAGE_PROGRAMS=$programs STAGE_PAYLOAD_MB=1 stage_up "$WORK" "$winbuild" \
  || { echo "could not start the staging world"; exit 1; }

# The display first: wine's desktop takes its size from the display present when the prefix's
# server starts, 1024 x 768 without one, and a window wider than the desktop is only painted up
# to its edge. A screen with room for the window at 192 DPI (1300 pixels wide).
XVFB_SCREEN=1600x1000x24 window_start_xvfb

wine_prefix "$WORK/wine" || exit 1
# Wine 8 takes the desktop's DPI from the user's LogPixels under "Control Panel\Desktop" (where
# Windows keeps the user's display scale) and only without it from the current hardware
# profile's Fonts key; the user's value is the one that wins when both are set.
wine_run reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$dpi" /f >/dev/null 2>&1 \
  || { echo "could not set the display's DPI"; exit 1; }
check "the prefix's user has $dpi DPI" \
  [ "$(wine_reg_query 'HKCU\Control Panel\Desktop' LogPixels)" = "REG_DWORD"$'\t'"$dpi" ]
wine_stop  # the programs of the prefix start afresh and read the setting

DOWNLOADS_W=$(wine_folder "{374DE290-123F-4565-9164-39C4925E467B}")
case "$DOWNLOADS_W" in C:\\*) ;; *) echo "the prefix has no Downloads folder (got \"$DOWNLOADS_W\")"; exit 1 ;; esac
DOWNLOADS=$(wine_unix_path "$DOWNLOADS_W")
mkdir -p "$DOWNLOADS"
cp "$installer" "$DOWNLOADS/InstallWizard.exe"

# wine names each library the program loads (+loaddll): on a scaled screen Qt draws text with
# its DirectWrite engine, which loads dwrite.dll.
(cd "$DOWNLOADS" && exec env "${WINE_LOCALE_ENV[@]}" WINEDEBUG=-all,+loaddll wine "$DOWNLOADS_W\\InstallWizard.exe") \
  >>"$WORK/installer.out" 2>&1 &
INSTALLER_PID=$!

# The installer's window: frameless, titled "InstallWizard". Its size is read once it has been
# the same for a second (the first map may still come before Qt applied the screen's scale).
window=$(wait_for_xwindow 120 tail --name '^InstallWizard$') \
  || { echo "FAIL: no installer window"; failures=$((failures + 1)); exit 1; }
geometry() { xdotool getwindowgeometry "$window" 2>/dev/null | sed -n 's/^ *Geometry: //p'; }
size=$(geometry)
for _ in $(seq 1 20); do
  sleep 1
  [ "$(geometry)" = "$size" ] && break
  size=$(geometry)
done
sleep 1  # the first paint
check "window is the form scaled by $dpi/96: ${WIDTH}x$HEIGHT (got $size)" [ "$size" = "${WIDTH}x$HEIGHT" ]
position=$(xdotool getwindowgeometry "$window" 2>/dev/null | sed -n 's/^ *Position: \([0-9]*\),\([0-9]*\).*/\1 \2/p')
read -r left top <<<"${position:-x x}"
check "the whole window is on the 1600x1000 screen (at $left,$top)" \
  eval '[ "$left" -ge 0 ] && [ "$top" -ge 0 ] && [ $((left + WIDTH)) -le 1600 ] && [ $((top + HEIGHT)) -le 1000 ]'
shot "$window" "$SHOTS/$SHOT"
picture=$(identify -format '%wx%h' "$SHOTS/$SHOT" 2>/dev/null)
check "screenshot of the whole window (got ${picture:-none})" [ "$picture" = "${WIDTH}x$HEIGHT" ]
# What the window does not paint stays black; the form has no pure black pixel.
unpainted=$(convert "$SHOTS/$SHOT" -fill white +opaque black -format '%[fx:round(w*h*(1-mean))]' info: 2>/dev/null)
check "the window is painted to its edges (unpainted pixels: ${unpainted:-unknown})" [ "$unpainted" = 0 ]

# The close button where the scaled form has it: the process ends, with 0.
read -r x y <<<"$POINT_CLOSE"
click_at "$window" "$(scaled "$x")" "$(scaled "$y")"
wait_for_exit "$INSTALLER_PID" 30
INSTALLER_PID=
check "the close button at its scaled place ends the installer with 0 (got $EXIT_CODE)" [ "$EXIT_CODE" = 0 ]
check "the text is drawn by Qt's DirectWrite engine, as on a scaled Windows screen (dwrite.dll loaded)" \
  grep -qi 'dwrite\.dll' "$WORK/installer.out"

if [ "$failures" -ne 0 ]; then
  echo "-- installer output:"; tail -n 20 "$WORK/installer.out"
  echo "$failures check(s) failed"
  exit 1
fi
ROW_DONE=1
echo "all checks passed"
exit 0
