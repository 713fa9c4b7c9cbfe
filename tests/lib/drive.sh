# Sourced by the demo and the end-to-end tests: drive the installer window as a person would,
# with xdotool under X (Xvfb or a real display). Coordinates are the form's, relative to the
# window (English layout, window 650 x 368).

# Points a person clicks or looks at.
POINT_TERMS="170 257"          # check_term
POINT_INSTALL="325 204"        # widget_install (also where button_retry sits)
POINT_CUSTOM="589 256"         # widget_layoutcus
POINT_LAUNCH="325 324"         # button_launch
POINT_LAUNCH_EDGE="215 310"    # a pixel of button_launch's background, away from its text
POINT_RETRY_EDGE="275 192"     # a pixel of button_retry's background, away from its text
# With the custom panel open (window 650 x 450, English layout, no workspace message shown).
POINT_FIELD_INSTALL="370 326"  # edit_pathInst
POINT_FIELD_WORKSPACE="370 361" # edit_pathSpace
POINT_SCOPE_CURRENT="200 400"  # widget_cur
POINT_SCOPE_ALL="400 400"      # widget_all
POINT_CLOSE="634 15"           # button_close

installer_window() {  # installer_window [SECONDS] -> window id of the installer (needs xvfb.sh)
  wait_for_xwindow "${1:-30}" head --classname '^InstallWizard$'
}

click_at() {  # click_at WINDOW X Y
  xdotool mousemove --window "$1" "$2" "$3" click 1
}

pixel_at() {  # pixel_at WINDOW X Y -> #RRGGBB
  import -window "$1" png:- 2>/dev/null | convert - +repage -crop "1x1+$2+$3" txt:- 2>/dev/null \
    | sed -n 's/.*\(#[0-9A-Fa-f]\{6\}\).*/\1/p' | head -n1
}

is_blue_button() {  # the #0078FF of the retry and launch buttons
  [ "$(pixel_at "$1" "$2" "$3" | tr a-f A-F)" = "#0078FF" ]
}

screenshot() {  # screenshot WINDOW FILE
  import -window "$1" "$2" 2>/dev/null
}

# wait_for_outcome WINDOW SECONDS -> prints "complete", "failed" or "timeout"; screenshots of the
# states it passes go to SHOTS (a folder) when set.
wait_for_outcome() {
  local wid=$1 seconds=$2 n=0
  for _ in $(seq 1 $((seconds * 2))); do
    if is_blue_button "$wid" $POINT_LAUNCH_EDGE; then echo complete; return 0; fi
    if is_blue_button "$wid" $POINT_RETRY_EDGE; then echo failed; return 0; fi
    if [ -n "${SHOTS:-}" ] && [ $((n % 4)) -eq 0 ]; then
      screenshot "$wid" "$SHOTS/progress-$(printf %02d $((n / 4))).png"
    fi
    n=$((n + 1))
    sleep 0.5
  done
  echo timeout
}
