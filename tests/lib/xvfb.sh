# Sourced by shell tests: start_xvfb starts a private Xvfb and exports DISPLAY; it is stopped
# when the test exits (call stop_xvfb from your own EXIT trap if you set one). XVFB_SCREEN sets
# the screen (default 1280x800x24), e.g. for a window scaled beyond 1280 pixels.
start_xvfb() {
  # A display number of its own, picked at random from a wide range: when tests beside each other
  # let the server choose, they all start from :0, and a server that is shutting down can remove
  # the socket of the next server that took its number.
  # -noreset: by default the server resets when its last client leaves, and a client that connects
  # during the reset is refused. An installer started right after the previous one ended (or after
  # an xdotool call) then aborts in Qt's platform plugin before its window appears.
  local fdfile number attempt
  fdfile=$(mktemp)
  for attempt in $(seq 1 20); do
    number=$((RANDOM % 30000 + 1000))
    [ -e "/tmp/.X$number-lock" ] && continue
    : >"$fdfile"
    Xvfb ":$number" -displayfd 3 -screen 0 "${XVFB_SCREEN:-1280x800x24}" -dpi 96 -nolisten tcp -noreset 3>"$fdfile" 2>/dev/null &
    XVFB_PID=$!
    for _ in $(seq 1 100); do
      [ -s "$fdfile" ] && break
      kill -0 "$XVFB_PID" 2>/dev/null || break  # the number was taken after all
      sleep 0.1
    done
    [ -s "$fdfile" ] && break
    kill "$XVFB_PID" 2>/dev/null || true; wait "$XVFB_PID" 2>/dev/null || true
  done
  export DISPLAY=":$(head -n1 "$fdfile")"
  rm -f "$fdfile"
  export QT_QPA_PLATFORM=xcb
}

stop_xvfb() {
  [ -n "${XVFB_PID:-}" ] && kill "$XVFB_PID" 2>/dev/null && wait "$XVFB_PID" 2>/dev/null
  XVFB_PID=
}

# wait_for_xwindow SECONDS head|tail SEARCH...: wait until `xdotool search --onlyvisible SEARCH...`
# finds a window; prints the first (head) or the newest (tail) of them.
wait_for_xwindow() {
  local seconds=$1 pick=$2 id
  shift 2
  for _ in $(seq 1 $((seconds * 10))); do
    id=$(xdotool search --onlyvisible "$@" 2>/dev/null | "$pick" -n1)
    if [ -n "$id" ]; then echo "$id"; return 0; fi
    sleep 0.1
  done
  return 1
}

# wait_for_window CLASS [SECONDS]: wait until a visible window whose class matches CLASS exists;
# prints its id.
wait_for_window() { wait_for_xwindow "${2:-20}" head --class "$1"; }

# press_return_on WINDOW: Return to a window. Without a window manager the keyboard follows
# the pointer, so the pointer goes onto the window first.
press_return_on() {
  xdotool mousemove --window "$1" 10 10 2>/dev/null
  sleep 0.2
  xdotool key Return 2>/dev/null
}

# wait_for_exit PID SECONDS: wait for a child of this shell to end and set EXIT_CODE to its exit
# code, or to "timeout". Call it directly, not in $(...): only the shell that started the child
# can collect its exit code.
wait_for_exit() {
  local pid=$1 seconds=$2
  EXIT_CODE=timeout
  for _ in $(seq 1 $((seconds * 10))); do
    if ! kill -0 "$pid" 2>/dev/null; then wait "$pid"; EXIT_CODE=$?; return 0; fi
    sleep 0.1
  done
}
