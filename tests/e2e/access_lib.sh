# Sourced after window_lib.sh by the real-window tests that use the keyboard alone and read the
# window as a screen reader does (AT-SPI). The test runs under dbus-run-session; access_setup
# starts the AT-SPI bus of that session before the installer starts.
source "$window_here/../lib/atspi.sh"
ATSPI_TREE=$window_here/atspi_tree.py

access_setup() {
  start_atspi || { echo "FAIL: no AT-SPI bus"; exit 1; }
  # The accessible application name of the renamed copy is its file name.
  ACCESS_APP=$INSTALLER_NAME
}

access_cleanup() {  # call from the test's EXIT trap, after window_cleanup's work
  [ -n "${ACCESS_LISTENER:-}" ] && kill "$ACCESS_LISTENER" 2>/dev/null
  stop_atspi
}

atspi_table() { "$ATSPI_PYTHON" "$ATSPI_TREE" table "$ACCESS_APP"; }
focused_control() { "$ATSPI_PYTHON" "$ATSPI_TREE" focused "$ACCESS_APP"; }

# keyboard_to WINDOW: gives the window the keyboard, as a window manager does for a new window
# (there is none here). The pointer goes onto the title strip, which takes no click, so that the
# focus does not follow it elsewhere.
keyboard_to() {
  xdotool mousemove --window "$1" 300 12 2>/dev/null
  xdotool windowfocus --sync "$1" 2>/dev/null
  sleep 0.3
}

# press KEY...: keys as a person types them, one after the other.
press() {
  local k
  for k in "$@"; do xdotool key --clearmodifiers "$k" 2>/dev/null; sleep 0.25; done
}

# tab_to "ROLE<TAB>NAME" [MAX]: Tab until that control has the focus, at most MAX times.
tab_to() {
  local want=$1 max=${2:-20} now
  for _ in $(seq 1 "$max"); do
    now=$(focused_control)
    [ "$now" = "$want" ] && return 0
    press Tab
  done
  [ "$(focused_control)" = "$want" ]
}

# row_of "ROLE<TAB>NAME" -> the states of that showing control in the tree ("" when absent).
row_states() {
  local got
  for _ in $(seq 1 20); do  # the tree fills while the window starts
    got=$(atspi_table | awk -F '\t' -v want="$1" '$1 "\t" $2 == want { print $3; found = 1; exit } END { if (!found) print "absent" }')
    [ "$got" != absent ] && break
    sleep 0.25
  done
  echo "$got"
}

# listen_events FILE: the installer's accessibility events (name, state and value changes) go to
# FILE from now on.
listen_events() {
  "$ATSPI_PYTHON" "$ATSPI_TREE" listen "$ACCESS_APP" >"$1" 2>/dev/null &
  ACCESS_LISTENER=$!
  for _ in $(seq 1 50); do grep -q '^listening' "$1" 2>/dev/null && return 0; sleep 0.1; done
  return 1
}

# access_outcome WINDOW PID SECONDS -> "complete", "failed", "gone" or "timeout", read from the tree
# (the buttons of the end states showing) rather than from pixels: a focused button is tinted.
access_outcome() {
  local wid=$1 pid=$2 seconds=$3 n=0 tree
  for _ in $(seq 1 $((seconds * 2))); do
    kill -0 "$pid" 2>/dev/null || { echo gone; return 0; }
    tree=$(atspi_table 2>/dev/null)
    grep -qP '^push button\tRun Mirova Render\t' <<<"$tree" && { echo complete; return 0; }
    grep -qP '^push button\tRetry\t' <<<"$tree" && { echo failed; return 0; }
    [ $((n % 6)) -eq 0 ] && shot "$wid" "$SHOTS/progress-$(printf %02d $((n / 6))).png"
    n=$((n + 1))
    sleep 0.5
  done
  echo timeout
}
