#!/usr/bin/env bash
# Builds the libFuzzer targets (fuzz/) with clang in their own build folder and runs each for a
# bounded time, starting from the committed inputs. Not part of CI: the committed inputs are
# replayed there by the test_fuzz_replay test of the normal build.
#
# Usage: scripts/fuzz.sh [seconds per target, default 60] [target ...]
#   targets: release_answer sevenzip_progress event_validation event_record folder_text (all by default)
# Environment: FUZZ_BUILD_DIR (default build-fuzz), FUZZ_WORK_DIR (default <build>/fuzz-work).
# Exit status 1 when a target found something; each finding is listed with its first report line.
# A finding becomes a regression case when its file is copied to fuzz/regressions/<target>/.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-60}
[ $# -gt 0 ] && shift
case "$seconds" in ''|*[!0-9]*) echo "fuzz: seconds must be a whole number: $seconds" >&2; exit 2 ;; esac
all=(release_answer sevenzip_progress event_validation event_record folder_text)
if [ $# -gt 0 ]; then targets=("$@"); else targets=("${all[@]}"); fi
for t in "${targets[@]}"; do
  [[ " ${all[*]} " == *" $t "* ]] || { echo "fuzz: unknown target $t (known: ${all[*]})" >&2; exit 2; }
done

command -v clang++ >/dev/null || { echo "fuzz: clang++ missing (scripts/packages/fuzz.txt, scripts/setup.sh)" >&2; exit 2; }
build=${FUZZ_BUILD_DIR:-$root/build-fuzz}
work=${FUZZ_WORK_DIR:-$build/fuzz-work}
cmake -S "$root" -B "$build" -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMIROVA_FUZZ=ON -DMIROVA_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" -j"$(nproc)" --target "${targets[@]/#/fuzz_}"

export QT_QPA_PLATFORM=offscreen
found=0
for t in "${targets[@]}"; do
  corpus="$work/$t/corpus"      # grows while fuzzing; the committed seeds stay as they are
  findings="$work/$t/findings"
  mkdir -p "$corpus" "$findings"
  log="$work/$t/fuzz.log"
  echo "fuzz: $t for ${seconds}s"
  set +e
  "$build/fuzz/fuzz_$t" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=8192 \
    -print_final_stats=1 -artifact_prefix="$findings/" \
    "$corpus" "$root/fuzz/corpus/$t" "$root/fuzz/regressions/$t" >"$log" 2>&1
  status=$?
  set -e
  grep -E '^(#[0-9]+ +DONE|stat::number_of_executed_units|stat::new_units_added)' "$log" | sed "s/^/  /" || true
  shopt -s nullglob
  artifacts=("$findings"/*)
  shopt -u nullglob
  if [ $status -ne 0 ] || [ ${#artifacts[@]} -gt 0 ]; then
    found=1
    echo "  FOUND (exit $status), log: $log"
    grep -m1 -E 'RULE BROKEN|ERROR: (Address|Undefined|Leak)Sanitizer|runtime error|ERROR: libFuzzer' "$log" | sed 's/^/  /' || true
    for a in "${artifacts[@]}"; do echo "  input: $a"; done
  else
    echo "  nothing found"
  fi
done
exit $found
