# Sourced by tests that read the installer as a screen reader does: the AT-SPI accessibility bus
# of a private session. Run the test under `dbus-run-session` (its own session bus), call
# start_atspi before the program starts; Qt then exports its accessibility tree over AT-SPI
# (QT_LINUX_ACCESSIBILITY_ALWAYS_ON: no screen reader needs to be running), and the program
# appears on pyatspi.Registry.getDesktop(0). Uses the Debian python with its pyatspi.
ATSPI_PYTHON=/usr/bin/python3

start_atspi() {
  if [ -z "${DBUS_SESSION_BUS_ADDRESS:-}" ]; then
    echo "no session bus: run under dbus-run-session"
    return 1
  fi
  /usr/libexec/at-spi-bus-launcher --launch-immediately >/dev/null 2>&1 &
  ATSPI_PID=$!
  local _
  for _ in $(seq 1 100); do
    dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus org.a11y.Bus.GetAddress >/dev/null 2>&1 \
      && break
    sleep 0.1
  done
  export QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1
}

stop_atspi() {
  [ -n "${ATSPI_PID:-}" ] && kill "$ATSPI_PID" 2>/dev/null && wait "$ATSPI_PID" 2>/dev/null
  ATSPI_PID=
}
