#!/usr/bin/env bash
# GUI-thread stalls over whole runs of the real InstallWizard: its staging build's stall probe
# (MIROVA_STALL_PROBE=1) ticks every 10 ms on the GUI thread and logs each phase's worst lateness.
# The installer starts as its elevated relaunch does (install folder, workspace, "1", "1") under
# QT_QPA_PLATFORM=offscreen against loopback services, once per analytics mode and run:
#   healthy   the collector (tools/collector) answers every event;
#   silent    both analytics endpoints accept connections and never answer (a black-holed host).
# The package: the sample package with a payload of STALL_PAYLOAD_MB (default 256) MiB beside a
# BIG_MIB (default 1024) MiB incompressible file, stored in the download archive, so that the MD5
# check and both extractions take seconds each.
#
#   BUILD_DIR=build-bench RUNS=3 bench/stall_bench.sh
# Prints a Markdown table: per phase, the worst lateness over the runs, for each mode.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build-bench}
RUNS=${RUNS:-3}
BIG_MIB=${BIG_MIB:-1024}
installer="$build/src/app/InstallWizard"
[ -x "$installer" ] || { echo "no InstallWizard in $build" >&2; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/mirova-stall-bench.XXXXXX")
work=$(cd "$work" && pwd)
source "$root/tests/lib/stage.sh"
installer_pid=""
cleanup() {
  set +e
  [ -n "$installer_pid" ] && { kill "$installer_pid" 2>/dev/null; wait "$installer_pid" 2>/dev/null; }
  stage_down
  rm -rf "$work"
}
trap cleanup EXIT

echo "making the packages..." >&2
STAGE_PAYLOAD_MB=${STALL_PAYLOAD_MB:-32} stage_up "$work/stage" "$build" >/dev/null
healthy_ga=$MIROVA_GA_URL healthy_tracking=$MIROVA_TRACKING_URL
stage_big_package "$work/big" "$BIG_MIB" MirovaRender-2.6.9.0003.exe
release_url=$STAGE_BIG_URL

stage_silent_endpoint
silent_port=$STAGE_SILENT_PORT

# One run; its probe lines go to $work/<mode>.<n>.log.
run_installer() {  # mode n
  local run="$work/run" log="$work/$1.$2.log" ga tracking
  if [ "$1" = healthy ]; then ga=$healthy_ga tracking=$healthy_tracking
  else ga="http://127.0.0.1:$silent_port/mp/collect" tracking="http://127.0.0.1:$silent_port/sa"; fi
  rm -rf "$run"; mkdir -p "$run/home" "$run/system" "$run/tmp"; sync
  env HOME="$run/home" XDG_CONFIG_HOME="$run/home/.config" XDG_DATA_HOME="$run/home/.local/share" \
      XDG_CACHE_HOME="$run/home/.cache" MIROVA_SYSTEM_ROOT="$run/system" TMPDIR="$run/tmp" \
      MIROVA_RELEASE_URL="$release_url" MIROVA_GA_URL="$ga" MIROVA_TRACKING_URL="$tracking" \
      MIROVA_STALL_PROBE=1 GLOG_logbufsecs=0 QT_QPA_PLATFORM=offscreen LANGUAGE=en_US LANG=C.UTF-8 \
      "$installer" "$run/home/Programs/Mirova Render" "$run/home/MirovaWorkspace" 1 1 >"$work/installer.out" 2>&1 &
  installer_pid=$!
  # The install result is the run's last event; a few seconds more let its send end.
  local file
  file=$(stage_wait_for_log_line "$run/home" "gui stall probe: phase registration" "$installer_pid" 5)
  kill "$installer_pid" 2>/dev/null || true; wait "$installer_pid" 2>/dev/null || true; installer_pid=""
  [ -n "$file" ] && cp "$file" "$log"
  if [ -z "$file" ] || ! grep -q "gui stall probe: phase registration" "$log"; then
    echo "run $1 $2 did not complete" >&2; tail -n 20 "$work/installer.out" >&2; exit 1
  fi
}

# "phase worst_ms" per line for one log: the probe's phase summaries, and for the last phase
# (still open when the run ended) its logged stalls.
phase_worst() {  # log
  awk '
    /gui stall probe: phase / { sub(/.*gui stall probe: phase /, ""); split($0, w, " worst ");
                                split(w[2], m, " "); if (!(w[1] in worst) || m[1] > worst[w[1]]) worst[w[1]] = m[1] }
    /gui stall: .* ms in phase / { sub(/.*gui stall: /, ""); ms = $1; sub(/.* ms in phase /, ""); ph = $0;
                                   if (!(ph in worst) || ms > worst[ph]) worst[ph] = ms }
    END { for (p in worst) print p "\t" worst[p] }' "$1"
}

for n in $(seq "$RUNS"); do
  for mode in healthy silent; do
    load=$(cut -d' ' -f1 /proc/loadavg)
    run_installer "$mode" "$n"
    echo "$mode run $n (load $load): $(phase_worst "$work/$mode.$n.log" | tr '\t\n' '=,')" >&2
  done
done

echo
echo "Worst GUI-thread lateness per phase over $RUNS runs (ms; 10 ms probe; load average at the end: $(cut -d' ' -f1-3 /proc/loadavg))."
echo
echo "| phase | healthy collector | analytics endpoints that never answer |"
echo "|---|---|---|"
for phase in start download unpack extraction registration finished; do
  h=$(for f in "$work"/healthy.*.log; do phase_worst "$f"; done | awk -F'\t' -v p="$phase" '$1 == p && $2 > w {w = $2} END {print w + 0}')
  s=$(for f in "$work"/silent.*.log; do phase_worst "$f"; done | awk -F'\t' -v p="$phase" '$1 == p && $2 > w {w = $2} END {print w + 0}')
  echo "| $phase | $h | $s |"
done
