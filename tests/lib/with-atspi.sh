#!/usr/bin/env bash
# with-atspi.sh PROGRAM [ARGS...]: runs a test program on a private Xvfb with its accessibility
# live over a private AT-SPI bus (see atspi.sh), so that Qt raises accessibility events and a test
# can watch them. Run it under dbus-run-session.
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
source "$here/xvfb.sh"
source "$here/atspi.sh"
start_xvfb
trap 'stop_atspi; stop_xvfb' EXIT
start_atspi || exit 1
"$@"
