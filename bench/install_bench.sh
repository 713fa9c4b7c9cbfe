#!/usr/bin/env bash
# Whole-install benchmark: the real InstallWizard, run two ways: started the way its elevated
# relaunch starts it (install folder, workspace folder, "1", "1": fresh install, current user only)
# under QT_QPA_PLATFORM=offscreen, and as a user runs it (the plain program in an Xvfb display, the
# terms ticked and the install area clicked with xdotool). Both against the same raw steps done by
# hand: curl (one connection), 7zz x of the download archive, 7zz x of the package inside it
# (registration: nothing), summed.
#
# Two packages, both served by nginx on loopback (tools/release-service) next to the analytics
# collector (tools/collector), both installed completely:
#   small  the sample package (tools/samplepackage): a mixed tree of small files, a zip the
#          installer unpacks, an LZMA-compressed payload of INSTALL_PAYLOAD_MB (default 32) MiB;
#   1gib   the same package beside a 1 GiB incompressible file, stored in the download archive
#          (so the download is 1 GiB and the first extraction copies it).
# The elevated run is timed from its start, the user's run from the install click, to the
# collector's receipt of its "A_installer_install_result" event with status "done" (sent at the
# end of the run, after registration); its peak RSS is VmHWM of the process at that moment. Nobody flushes to disk inside
# the timing (sync runs between the runs). Product and raw runs alternate so both see the same
# load.
#
#   BUILD_DIR=build-bench RUNS=3 bench/install_bench.sh
#   PHASE_LOGS=DIR ...   also keeps each installer run's file log in DIR, written line by line
#                        (GLOG_logbufsecs=0) so that it is complete although the run is stopped;
#                        its timestamps give the phases of the run ("MD5": from the last part's
#                        end to the checked package, split into the rest of the digest and the
#                        time the unpack beside it still ran after the check).
#   CASES=1gib ...       only the named packages ("small", "1gib").
#   INSTALLER_WRAP="perf stat -o FILE --" ...   runs the installer under a profiler.
# Prints a Markdown table of medians and ratios.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build-bench}
RUNS=${RUNS:-3}
INSTALL_PAYLOAD_MB=${INSTALL_PAYLOAD_MB:-32}
BIG_MIB=${BIG_MIB:-1024}
installer="$build/src/app/InstallWizard"
[ -x "$installer" ] || { echo "no InstallWizard in $build" >&2; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/mirova-install-bench.XXXXXX")
work=$(cd "$work" && pwd)
source "$root/tests/lib/stage.sh"
source "$root/tests/lib/xvfb.sh"
source "$root/tests/lib/drive.sh"
installer_pid=""
cleanup() {
  set +e  # stopping the collector reports its signal; the clean-up goes on regardless
  if [ -n "$installer_pid" ]; then kill "$installer_pid" 2>/dev/null || true; wait "$installer_pid" 2>/dev/null || true; fi
  stage_down
  stop_xvfb
  rm -rf "$work"
}
trap cleanup EXIT

now() { date +%s.%N; }
since() { printf '%.3f' "$(echo "$(now) - $1" | bc)"; }
median() { sort -g | awk '{a[NR]=$1} END {if (NR%2) print a[(NR+1)/2]; else printf "%.3f\n", (a[NR/2]+a[NR/2+1])/2}'; }

echo "making the sample package (payload ${INSTALL_PAYLOAD_MB} MiB)..." >&2
STAGE_PAYLOAD_MB=$INSTALL_PAYLOAD_MB stage_up "$work/stage" "$build" >/dev/null
start_xvfb  # the user's runs are clicked in a display of their own
small_url=$MIROVA_RELEASE_URL
small_pkg=$STAGE_PACKAGE
small_name=$(basename "$small_pkg")

echo "making the ${BIG_MIB} MiB package..." >&2
big_name="MirovaRender-2.6.9.0002.exe"
stage_big_package "$work/big" "$BIG_MIB" "$big_name"
big_pkg=$STAGE_BIG_PACKAGE big_url=$STAGE_BIG_URL

# The phases of one run from the timestamps of its file log, in seconds.
phases() {  # log
  awk '
    function secs(t,  p) { split(t, p, ":"); return p[1] * 3600 + p[2] * 60 + p[3] }
    /log folder: /                 { start = secs($2) }
    /start download package/       { dl = secs($2) }
    / all finish /                 { done = secs($2) }
    / emit finish signal /         { verified = secs($2) }
    /md5 checked: /                { checked = secs($2) }
    /unzip package error :|the download was unpacked while it was checked/ { unpacked = secs($2) }
    / original version /           { extract = secs($2) }
    /install python: \//          { extracted = secs($2) }
    /send ga: .*A_installer_install_result/ { result = secs($2) }
    END { if (!checked) checked = verified
          printf "  phases: start-up %.2f, download %.2f, MD5 %.2f (rest of the digest %.2f, then the unpack beside it %.2f), unpack download %.2f, extraction %.2f, finishing %.2f\n",
            dl - start, done - dl, verified - done, checked - done, verified - checked, unpacked - verified, extracted - extract, result - extracted }' "$1"
}

# One installer run in a fresh HOME and system root; prints "seconds peak_rss_kib".
#   elevated: started as the elevated relaunch, offscreen, timed from the process start;
#   user:     the plain program in the Xvfb display, the terms ticked and the install area clicked
#             with xdotool as a person does, timed from the install click.
run_installer() {  # release_url label mode
  local run="$work/run" t0 done_before pid status rss=0 line wid
  rm -rf "$run"; mkdir -p "$run/home" "$run/system" "$run/tmp"; sync
  done_before=$(grep -c '"A_installer_install_result"' "$STAGE_EVENTS" || true)
  local -a environment=(HOME="$run/home" XDG_CONFIG_HOME="$run/home/.config" XDG_DATA_HOME="$run/home/.local/share"
      XDG_CACHE_HOME="$run/home/.cache" MIROVA_SYSTEM_ROOT="$run/system" TMPDIR="$run/tmp"
      MIROVA_RELEASE_URL="$1" LANGUAGE=en_US LANG=C.UTF-8 ${PHASE_LOGS:+GLOG_logbufsecs=0})
  if [ "$3" = user ]; then
    env "${environment[@]}" ${INSTALLER_WRAP:-} "$installer" >"$work/installer.out" 2>&1 &
    installer_pid=$!
    wid=$(installer_window 30) || { echo "the installer window did not appear" >&2; exit 1; }
    sleep 0.5
    click_at "$wid" $POINT_TERMS
    sleep 0.3
    t0=$(now)
    click_at "$wid" $POINT_INSTALL
  else
    t0=$(now)
    env "${environment[@]}" QT_QPA_PLATFORM=offscreen \
        ${INSTALLER_WRAP:-} "$installer" "$run/home/Programs/Mirova Render" "$run/home/MirovaWorkspace" 1 1 \
        >"$work/installer.out" 2>&1 &
    installer_pid=$!
  fi
  pid=$installer_pid
  local seconds=""
  # The collector stamps each event with its time of receipt, so this loop can wait lazily:
  # polling every 20 ms took a tenth of a core from the 7-Zip the installer runs.
  for _ in $(seq 1 2400); do  # at most about 10 minutes
    if [ "$(grep -c '"A_installer_install_result"' "$STAGE_EVENTS" || true)" -gt "$done_before" ]; then
      local received
      received=$(jq -r 'select(.name == "A_installer_install_result" or .record.event == "A_installer_install_result") | .received' \
        "$STAGE_EVENTS" | tail -n +"$((done_before + 1))" | sort -g | head -n1)
      seconds=$(printf '%.3f' "$(echo "$received - $t0" | bc)"); break
    fi
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.25
  done
  rss=$(sed -n 's/^VmHWM:[[:space:]]*\([0-9]*\).*/\1/p' "/proc/$pid/status" 2>/dev/null || echo 0)
  kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; installer_pid=""
  line=$(grep '"A_installer_install_result"' "$STAGE_EVENTS" | tail -n1)
  if [ -n "${PHASE_LOGS:-}" ]; then
    mkdir -p "$PHASE_LOGS"
    local kept="$PHASE_LOGS/$2-$3.$(date +%H%M%S).log"
    find "$run/home/.config" -path '*/logs/*' -name 'set_up_install_*' -type f -exec cp {} "$kept" \;
    phases "$kept" >&2
  fi
  if [ -z "$seconds" ] || ! grep -q '"status": *"done"' <<<"$line" || [ -z "$(find "$run/home" -name mirova_launcher.exe)" ]; then
    echo "installer run ($2) did not complete: $line" >&2; tail -n 20 "$work/installer.out" >&2; exit 1
  fi
  echo "$seconds $rss"
}

# The raw steps; prints "total curl unpack extract". With "verify", md5sum checks the download
# between curl and the first 7zz, as the installer does, and its time is part of the total.
run_raw() {  # package_url [verify]
  local run="$work/run" t0 a b c m=0
  rm -rf "$run"; mkdir -p "$run/dl" "$run/inst"; sync
  t0=$(now); curl -s -o "$run/dl/pkg.exe" "$1"; a=$(since "$t0")
  if [ "${2:-}" = verify ]; then t0=$(now); md5sum "$run/dl/pkg.exe" >/dev/null; m=$(since "$t0"); fi
  t0=$(now); 7zz x -y -bso0 -bsp0 "$run/dl/pkg.exe" -o"$run/dl/pkg" >/dev/null; b=$(since "$t0")
  t0=$(now); 7zz x -y -bso0 -bsp0 "$run/dl/pkg/Mirova Render/mirovapackage.7z" -o"$run/inst" >/dev/null; c=$(since "$t0")
  echo "$(printf '%.3f' "$(echo "$a + $m + $b + $c" | bc)") $a $b $c $m"
}

for case in ${CASES:-small 1gib}; do
  if [ "$case" = small ]; then url=$small_url; pkg_url="${small_url%/fusion-api}/packages/$small_name"
  else url=$big_url; pkg_url="${big_url%/fusion-api}/packages/$big_name"; fi
  : > "$work/product.$case"; : > "$work/user.$case"; : > "$work/raw.$case"; : > "$work/verified.$case"
  for i in $(seq "$RUNS"); do
    load=$(cut -d' ' -f1 /proc/loadavg)
    p=$(run_installer "$url" "$case" elevated)
    r=$(run_raw "$pkg_url")
    u=$(run_installer "$url" "$case" user)
    v=$(run_raw "$pkg_url" verify)
    echo "$p" >> "$work/product.$case"; echo "$u" >> "$work/user.$case"
    echo "$r" >> "$work/raw.$case"; echo "$v" >> "$work/verified.$case"
    echo "$case run $i (load $load): installer elevated ${p% *} s (peak RSS $(( ${p#* } / 1024 )) MiB), user's run ${u% *} s; raw $r; raw with md5sum $v" >&2
  done
done
rm -rf "$work/run"

size_small=$(stat -c %s "$small_pkg"); size_big=$(stat -c %s "$big_pkg")
echo
echo "Whole install, $RUNS runs each, medians (load average at the end: $(cut -d' ' -f1-3 /proc/loadavg))."
echo
echo "| package | download size | installer, elevated relaunch (start to install result) | installer, user's run (install click to install result) | raw: curl + 7zz x + 7zz x | curl | 7zz x download | 7zz x package | elevated / raw | user's / raw | raw with md5sum between | its md5sum / 7zz x download | elevated / raw with md5sum | user's / raw with md5sum | peak RSS: elevated / user's (window on X) |"
echo "|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|"
for case in ${CASES:-small 1gib}; do
  ip=$(cut -d' ' -f1 "$work/product.$case" | median)
  up=$(cut -d' ' -f1 "$work/user.$case" | median)
  rss=$(cut -d' ' -f2 "$work/product.$case" | sort -g | tail -n1)
  urss=$(cut -d' ' -f2 "$work/user.$case" | sort -g | tail -n1)
  rt=$(cut -d' ' -f1 "$work/raw.$case" | median); rc=$(cut -d' ' -f2 "$work/raw.$case" | median)
  ru=$(cut -d' ' -f3 "$work/raw.$case" | median); re=$(cut -d' ' -f4 "$work/raw.$case" | median)
  vt=$(cut -d' ' -f1 "$work/verified.$case" | median); vm=$(cut -d' ' -f5 "$work/verified.$case" | median)
  vu=$(cut -d' ' -f3 "$work/verified.$case" | median)
  size=$size_small; [ "$case" = 1gib ] && size=$size_big
  ratio() { printf '%.3f' "$(echo "scale=4; $1 / $2" | bc)"; }
  echo "| $case | $((size / 1048576)) MiB | $ip s | $up s | $rt s | $rc s | $ru s | $re s | $(ratio "$ip" "$rt") | $(ratio "$up" "$rt") | $vt s | $vm s / $vu s | $(ratio "$ip" "$vt") | $(ratio "$up" "$vt") | $((rss / 1024)) / $((urss / 1024)) MiB |"
done
