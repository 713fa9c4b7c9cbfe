#!/usr/bin/env bash
# The window is painted without OpenGL: started as a user starts it, the process maps no OpenGL
# driver (on this machine Mesa's software renderer, about 50 MiB), and its window looks
# exactly as it does with the OpenGL stack loaded. A user who chose the X platform's OpenGL
# integration themselves keeps it: the same window with the stack in memory.
here=$(cd "$(dirname "$0")" && pwd)
source "$here/window_lib.sh"
window_setup window_drawing "$1"

# The OpenGL driver a process maps, one library per line: the vendor's GLX or EGL library, the
# DRI driver and its compiler (Qt's GUI library links the small dispatch libraries libGL, libGLX
# and libGLdispatch in any case; they load no driver).
gl_driver() {
  grep -o -E '[^/ ]*(libGLX_|libEGL_|_dri\.so|libLLVM)[^/ ]*$' "/proc/$1/maps" | sort -u
}

# One start per row: the user's setting ("unset" leaves the variable out), whether the process
# may map OpenGL, and the screenshot it leaves.
for row in "unset no" "xcb_glx yes"; do
  read -r setting expected <<<"$row"
  if [ "$setting" = unset ]; then unset QT_XCB_GL_INTEGRATION; else export QT_XCB_GL_INTEGRATION=$setting; fi
  start_installer
  wid=$(installer_window 30) || { echo "FAIL: no installer window ($setting)"; exit 1; }
  sleep 1.5  # the version label's query answered, the window painted
  shot "$wid" "$SHOTS/$setting.png"
  mapped=$(gl_driver "$INSTALLER_PID" | tr '\n' ' ')
  if [ "$expected" = no ]; then
    check "no OpenGL driver mapped when the user set nothing (mapped: $mapped)" [ -z "$mapped" ]
  else
    check "the user's QT_XCB_GL_INTEGRATION=$setting is kept: OpenGL mapped ($mapped)" [ -n "$mapped" ]
  fi
  kill "$INSTALLER_PID"; wait "$INSTALLER_PID" 2>/dev/null
done
unset QT_XCB_GL_INTEGRATION

differing=$(compare -metric AE "$SHOTS/unset.png" "$SHOTS/xcb_glx.png" null: 2>&1 || true)
check "the window is drawn identically with and without OpenGL (pixels differing: $differing)" [ "$differing" = 0 ]
window_finish
