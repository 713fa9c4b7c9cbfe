#!/usr/bin/env bash
# The whole benchmark: a release build of its own (build-bench), then
#   bench/download_bench.sh   download (product / curl / aria2c, unthrottled and throttled),
#                             FileMd5 / md5sum, peak RSS and GUI-thread timer lateness;
#   bench/install_bench.sh    whole install through the real InstallWizard against curl + 7zz;
#   bench/window_bench.sh     the user's run with its window seen from outside: peak RSS and the
#                             window manager's ping round trip per phase.
# Everything listens on 127.0.0.1 and is stopped at the end; the packages are removed.
#
#   bench/run.sh                         # defaults: 1 GiB packages, 3 runs each (about 30 minutes)
#   RUNS=5 RATE=20m bench/run.sh
# Markdown results go to stdout; progress and per-run figures to stderr.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
export BUILD_DIR=${BUILD_DIR:-$root/build-bench}
# The installer's file logs of the whole-install runs, kept for their phase timings.
export PHASE_LOGS=${PHASE_LOGS:-$BUILD_DIR/install-logs}
rm -rf "$PHASE_LOGS"
cmake -S "$root" -B "$BUILD_DIR" -DCMAKE_BUILD_TYPE=Release -DMIROVA_BUILD_TESTS=OFF -DMIROVA_STAGING=ON >/dev/null
cmake --build "$BUILD_DIR" -j"$(nproc)" \
  --target download_bench wm_ping InstallWizard mirova_sample_launcher mra_thumbnail_provider >/dev/null

echo "Machine: $(nproc) cores, $(awk '/MemTotal/ {printf "%.1f GiB", $2 / 1048576}' /proc/meminfo), $(uname -r); start $(date -u '+%Y-%m-%d %H:%M UTC'), load average $(cut -d' ' -f1-3 /proc/loadavg)."
echo
echo "## Download and verification"
"$root/bench/download_bench.sh"
echo
echo "## Whole install"
"$root/bench/install_bench.sh"
echo
echo "## The window seen from outside"
"$root/bench/window_bench.sh"
echo
echo "End $(date -u '+%H:%M UTC'), load average $(cut -d' ' -f1-3 /proc/loadavg)."
