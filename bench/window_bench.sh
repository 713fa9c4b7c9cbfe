#!/usr/bin/env bash
# The user's run with its window, seen from outside: the plain InstallWizard in an Xvfb display,
# the terms ticked and the install area clicked with xdotool as a person does, run to
# "Installation Complete", and "Run Mirova Render" clicked a few seconds later. Per run it records
#   peak RSS   VmHWM of the process before the launch click (the whole run, window included);
#   stalls     the round trip of a _NET_WM_PING sent to the window every 10 ms (bench/wm_ping),
#              as a window manager sees it; the worst per phase, the phases from the
#              installer's file log.
# Packages: "small" (the sample package, payload INSTALL_PAYLOAD_MB, default 32 MiB) and "1gib"
# (the same package beside a BIG_MIB, default 1024, MiB incompressible file stored in the download
# archive). Analytics modes: "healthy" (the collector answers) and "silent" (both endpoints accept
# connections and never answer).
#
# Variants compare programs or settings in one run, in turns; each is NAME=COMMAND, where COMMAND
# is the installer to start, optionally preceded by VAR=VALUE words for its environment:
#   VARIANTS="before=/tmp/InstallWizard.old after=build-bench/src/app/InstallWizard" bench/window_bench.sh
#   VARIANTS="gl=QT_XCB_GL_INTEGRATION=xcb_glx,build-bench/src/app/InstallWizard" ...  (commas for spaces)
# Default: the one installer of BUILD_DIR. RUNS (default 3), CASES ("small 1gib"), MODES
# ("healthy silent"). Prints Markdown tables; per-run figures on stderr; PING_LOGS=DIR keeps each
# run's file log and pings.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build-bench}
RUNS=${RUNS:-3}
INSTALL_PAYLOAD_MB=${INSTALL_PAYLOAD_MB:-32}
BIG_MIB=${BIG_MIB:-1024}
CASES=${CASES:-small 1gib}
MODES=${MODES:-healthy silent}
VARIANTS=${VARIANTS:-product=$build/src/app/InstallWizard}
pinger="$build/bench/wm_ping"
[ -x "$pinger" ] || { echo "no wm_ping in $build/bench" >&2; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/mirova-window-bench.XXXXXX")
work=$(cd "$work" && pwd)
source "$root/tests/lib/stage.sh"
source "$root/tests/lib/xvfb.sh"
source "$root/tests/lib/drive.sh"
installer_pid="" pinger_pid=""
cleanup() {
  set +e
  [ -n "$pinger_pid" ] && { kill "$pinger_pid" 2>/dev/null; wait "$pinger_pid" 2>/dev/null; }
  [ -n "$installer_pid" ] && { kill "$installer_pid" 2>/dev/null; wait "$installer_pid" 2>/dev/null; }
  stage_down
  stop_xvfb
  rm -rf "$work"
}
trap cleanup EXIT

echo "making the packages..." >&2
STAGE_PAYLOAD_MB=$INSTALL_PAYLOAD_MB stage_up "$work/stage" "$build" >/dev/null
start_xvfb
small_url=$MIROVA_RELEASE_URL healthy_ga=$MIROVA_GA_URL healthy_tracking=$MIROVA_TRACKING_URL
if [[ " $CASES " == *" 1gib "* ]]; then
  stage_big_package "$work/big" "$BIG_MIB" MirovaRender-2.6.9.0004.exe
  big_url=$STAGE_BIG_URL
fi

stage_silent_endpoint
silent_port=$STAGE_SILENT_PORT

# One user's run; leaves $work/<tag>.log (the file log), $work/<tag>.ping (the pings) and prints
# the peak RSS in KiB.
run_window() {  # tag variant_command release_url mode
  local tag=$1 run="$work/run" ga tracking wid file="" rss=0
  local -a command
  read -r -a command <<<"$2"
  if [ "$4" = healthy ]; then ga=$healthy_ga tracking=$healthy_tracking
  else ga="http://127.0.0.1:$silent_port/mp/collect" tracking="http://127.0.0.1:$silent_port/sa"; fi
  rm -rf "$run"; mkdir -p "$run/home" "$run/system" "$run/tmp"; sync
  env HOME="$run/home" XDG_CONFIG_HOME="$run/home/.config" XDG_DATA_HOME="$run/home/.local/share" \
      XDG_CACHE_HOME="$run/home/.cache" MIROVA_SYSTEM_ROOT="$run/system" TMPDIR="$run/tmp" \
      MIROVA_RELEASE_URL="$3" MIROVA_GA_URL="$ga" MIROVA_TRACKING_URL="$tracking" \
      GLOG_logbufsecs=0 LANGUAGE=en_US LANG=C.UTF-8 "${command[@]}" >"$work/installer.out" 2>&1 &
  installer_pid=$!
  wid=$(installer_window 30) || { echo "the installer window did not appear" >&2; tail -n 20 "$work/installer.out" >&2; exit 1; }
  "$pinger" "$wid" 10 >"$work/$tag.ping" &
  pinger_pid=$!
  sleep 0.5
  click_at "$wid" $POINT_TERMS
  sleep 0.3
  click_at "$wid" $POINT_INSTALL
  # The clean-up is the run's last step; a few seconds more cover the completed window.
  file=$(stage_wait_for_log_line "$run/home" "dir to remove : " "$installer_pid" 2)
  rss=$(sed -n 's/^VmHWM:[[:space:]]*\([0-9]*\).*/\1/p' "/proc/$installer_pid/status" 2>/dev/null || echo 0)
  # "Run Mirova Render": the launcher starts and the installer ends; the pinger ends with the
  # window, and what it still waited for then is a freeze the user saw.
  click_at "$wid" $POINT_LAUNCH
  for _ in $(seq 1 120); do kill -0 "$installer_pid" 2>/dev/null || break; sleep 0.25; done
  for _ in $(seq 1 20); do kill -0 "$pinger_pid" 2>/dev/null || break; sleep 0.25; done
  kill "$pinger_pid" 2>/dev/null || true; wait "$pinger_pid" 2>/dev/null || true; pinger_pid=""
  kill "$installer_pid" 2>/dev/null || true; wait "$installer_pid" 2>/dev/null || true; installer_pid=""
  # The launcher this run started, found by its executable inside the run's folder.
  local proc
  for proc in /proc/[0-9]*; do
    [[ "$(readlink "$proc/exe" 2>/dev/null)" == "$run/"* ]] && kill "${proc#/proc/}" 2>/dev/null
  done
  [ -n "$file" ] && cp "$file" "$work/$tag.log"
  if [ -z "$file" ] || ! grep -q "dir to remove : " "$work/$tag.log"; then
    echo "run $tag did not complete" >&2; tail -n 20 "$work/installer.out" >&2; exit 1
  fi
  if [ -n "${PING_LOGS:-}" ]; then mkdir -p "$PING_LOGS"; cp "$work/$tag.log" "$work/$tag.ping" "$PING_LOGS/"; fi
  echo "$rss"
}

# "phase worst_ms" per phase of one run: each ping belongs to the phase in which it was sent.
#   start        the window up to the install click
#   download     the release query, the parts and the check (the unpack beside it)
#   unpack       the rest of the download archive's unpack
#   extraction   7-Zip on the package and the Python runtime
#   registration registration, thumbnail provider, web extensions
#   finished     "Installation Complete", the result event and the clean-up
#   launch       "Run Mirova Render" clicked, until the window is gone
phase_worst() {  # log pings
  local midnight
  midnight=$(date -d "$(date +%F) 00:00" +%s)
  awk -v midnight="$midnight" '
    function secs(t,  p) { split(t, p, ":"); return midnight + p[1] * 3600 + p[2] * 60 + p[3] }
    FNR == NR {
      if (/ start install$/ && !b["download"]) b["download"] = secs($2)
      if (/ emit finish signal / && !b["unpack"]) b["unpack"] = secs($2)
      if (/ original version / && !b["extraction"]) b["extraction"] = secs($2)
      # The outcome of the last extraction (the runtime) is logged as the registration starts.
      if (/ error info: .* exit status is: / && b["extraction"] && !b["registration"]) b["registration"] = secs($2)
      if (/send ga: .*A_installer_install_result/ && !b["finished"]) b["finished"] = secs($2)
      if (/ launch : / && !b["launch"]) b["launch"] = secs($2)
      next
    }
    {
      phase = "start"
      n = split("download unpack extraction registration finished launch", order, " ")
      for (i = 1; i <= n; i++) if (order[i] in b && $1 >= b[order[i]]) phase = order[i]
      if (!(phase in worst) || $2 > worst[phase]) worst[phase] = $2
    }
    END { for (p in worst) printf "%s\t%d\n", p, worst[p] + 0.5 }' "$1" "$2"
}

read -r -a variants <<<"$VARIANTS"
for case in $CASES; do
  url=$small_url; [ "$case" = 1gib ] && url=$big_url
  for n in $(seq "$RUNS"); do
    for mode in $MODES; do
      for variant in "${variants[@]}"; do
        name=${variant%%=*} command=${variant#*=}
        command=${command//,/ }
        load=$(cut -d' ' -f1 /proc/loadavg)
        tag="$case.$mode.$name.$n"
        rss=$(run_window "$tag" "$command" "$url" "$mode")
        echo "$rss" > "$work/$tag.rss"
        echo "$tag (load $load): peak RSS $((rss / 1024)) MiB; worst ping ms $(phase_worst "$work/$tag.log" "$work/$tag.ping" | sort | tr '\t\n' '=,')" >&2
      done
    done
  done
done

median() { sort -g | awk '{a[NR]=$1} END {if (NR%2) print a[(NR+1)/2]; else printf "%.0f\n", (a[NR/2]+a[NR/2+1])/2}'; }
echo
echo "Peak RSS of the user's run with its window (MiB; median and range over $RUNS runs; load average at the end: $(cut -d' ' -f1-3 /proc/loadavg))."
echo
echo "| package | analytics | $(for v in "${variants[@]}"; do printf '%s | ' "${v%%=*}"; done)"
echo "|---|---|$(for v in "${variants[@]}"; do printf -- '---|'; done)"
for case in $CASES; do
  for mode in $MODES; do
    row="| $case | $mode |"
    for v in "${variants[@]}"; do
      name=${v%%=*}
      values=$(cat "$work/$case.$mode.$name".*.rss | awk '{print int($1 / 1024)}')
      row="$row $(median <<<"$values") ($(sort -g <<<"$values" | head -n1) to $(sort -g <<<"$values" | tail -n1)) |"
    done
    echo "$row"
  done
done
echo
echo "Worst _NET_WM_PING round trip per phase over $RUNS runs (ms; a ping every 10 ms)."
for case in $CASES; do
  echo
  echo "$case package:"
  echo
  header="| phase |" rule="|---|"
  for mode in $MODES; do for v in "${variants[@]}"; do header="$header ${v%%=*}, $mode |"; rule="$rule---|"; done; done
  echo "$header"; echo "$rule"
  for phase in start download unpack extraction registration finished launch; do
    row="| $phase |"
    for mode in $MODES; do
      for v in "${variants[@]}"; do
        name=${v%%=*}
        w=$(for f in "$work/$case.$mode.$name".*.log; do phase_worst "$f" "${f%.log}.ping"; done \
          | awk -F'\t' -v p="$phase" '$1 == p && $2 > w {w = $2} END {print w + 0}')
        row="$row $w |"
      done
    done
    echo "$row"
  done
done
