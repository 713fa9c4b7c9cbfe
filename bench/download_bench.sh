#!/usr/bin/env bash
# Download and verification benchmark: the product's coordinator (bench/download_bench) against
# curl (one connection) and aria2c -x6 -s6 (six connections) on nginx over loopback, unthrottled
# and with nginx limiting each connection; md5::ofFile against md5sum. Prints a Markdown table of
# medians and ratios. CASES=resume (alone or with the others) times a Retry after the throttled
# download is dropped at 80 % against a whole download of the same package.
#
#   bench/download_bench.sh                 # 1 GiB package, 3 runs each
#   PACKAGE_MIB=256 RUNS=5 bench/download_bench.sh
#   BUILD_DIR=build-download bench/download_bench.sh   # reuse a build instead of a release build
#   CASES=resume RUNS=3 bench/download_bench.sh         # the Retry after a drop only
#   PRODUCT_LOGS=/tmp/logs bench/download_bench.sh      # keeps the product's file log of every run
#
# Needs nginx, curl, aria2c and md5sum (scripts/packages/bench.txt). Everything listens on
# 127.0.0.1 on ports picked here, and everything started here is stopped by its pid at the end.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
PACKAGE_MIB=${PACKAGE_MIB:-1024}
RUNS=${RUNS:-3}
RATE=${RATE:-20m}
CASES=${CASES:-unthrottled throttled}  # e.g. CASES=throttled for the throttled runs only

build=${BUILD_DIR:-$root/build-bench}
if [ -z "${BUILD_DIR:-}" ]; then
  cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DMIROVA_BUILD_TESTS=OFF -DMIROVA_STAGING=ON >/dev/null
fi
cmake --build "$build" --target download_bench -j"$(nproc)" >/dev/null
bench_bin="$build/bench/download_bench"

work=$(mktemp -d "${TMPDIR:-/tmp}/mirova-bench.XXXXXX")
nginx_pid=""
cleanup() {
  if [ -n "$nginx_pid" ]; then kill "$nginx_pid" 2>/dev/null || true; wait "$nginx_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1]); s.close()'; }
median() { sort -g | awk '{a[NR]=$1} END {if (NR%2) print a[(NR+1)/2]; else printf "%.3f\n", (a[NR/2]+a[NR/2+1])/2}'; }
now() { date +%s.%N; }

name="MirovaRender-2.6.9.0001.zip"
mkdir -p "$work/site/pkg" "$work/dl" "$work/logs" "$work/nginx/logs"
echo "making a ${PACKAGE_MIB} MiB package..." >&2
head -c "$((PACKAGE_MIB * 1024 * 1024))" /dev/urandom > "$work/site/pkg/$name"
size=$(stat -c %s "$work/site/pkg/$name")
md5=$(md5sum "$work/site/pkg/$name" | cut -c1-32)

port_free=$(free_port); port_slow=$(free_port)
answer() { printf '{"code":0,"msg":"ok","data":{"latestAvailableInstaller":"http://127.0.0.1:%s/pkg/%s","installerMd5":"%s","installerSize":%s}}' "$1" "$name" "$md5" "$size"; }
server_block() {  # port, limit_rate
  cat <<CONF
    server {
        listen 127.0.0.1:$1;
        root $work/site;
        limit_rate $2;
        location = /fusion-api/setup/getAvailableInstaller {
            default_type application/json;
            return 200 '$(answer "$1")';
        }
    }
CONF
}
cat > "$work/nginx/nginx.conf" <<CONF
daemon off;
master_process off;
worker_processes 1;
pid $work/nginx/nginx.pid;
error_log $work/nginx/logs/error.log;
events { worker_connections 256; }
http {
    access_log off;
    client_body_temp_path $work/nginx/body;
    proxy_temp_path $work/nginx/proxy;
    fastcgi_temp_path $work/nginx/fastcgi;
    uwsgi_temp_path $work/nginx/uwsgi;
    scgi_temp_path $work/nginx/scgi;
    default_type application/octet-stream;
    sendfile on;
$(server_block "$port_free" 0)
$(server_block "$port_slow" "$RATE")
}
CONF
start_nginx() {
  nginx -p "$work/nginx" -e "$work/nginx/logs/error.log" -c "$work/nginx/nginx.conf" &
  nginx_pid=$!
  for _ in $(seq 50); do curl -s -o /dev/null "http://127.0.0.1:$port_free/" && break; sleep 0.1; done
}
stop_nginx() {  # a fast shutdown: open connections are closed at once
  kill -TERM "$nginx_pid" 2>/dev/null || true
  wait "$nginx_pid" 2>/dev/null || true
  nginx_pid=""
}
start_nginx

out="$work/dl/$name"
# Each tool writes the whole package to the same place. The flush to disk counts on every side:
# each figure ends with `sync` of the file (aria2c fsyncs by itself, so its sync finds little to
# do). The figures without that flush are kept too ("no flush"). Between the runs the whole
# system is synced outside the timing, and the tools take turns so that all see the same load.
sync_file() { local t0; t0=$(now); sync "$out"; since "$t0"; }
since() { printf '%.3f' "$(echo "$(now) - $1" | bc)"; }
add() { printf '%.3f' "$(echo "$1 + $2" | bc)"; }
# Each prints "with_flush no_flush".
time_curl() { rm -f "$out"; sync; local t0 t f; t0=$(now); curl -s -o "$out" "http://127.0.0.1:$1/pkg/$name"; t=$(since "$t0"); f=$(sync_file); echo "$(add "$t" "$f") $t"; }
time_aria() { rm -f "$out"; sync; local t0 t f; t0=$(now); aria2c -q -x6 -s6 -k1M --file-allocation=none --allow-overwrite=true --auto-file-renaming=false -d "$work/dl" -o "$name" "http://127.0.0.1:$1/pkg/$name" >/dev/null; t=$(since "$t0"); f=$(sync_file); echo "$(add "$t" "$f") $t"; }
# Six plain ranged curls at once, each into a file of its own: what six connections can carry on
# this machine and this server, with no coordination at all (the reference the six parts aim at).
time_curl6() {
  rm -f "$out" "$out".part*; sync
  local t0 t f i first last part=$(( (size + 5) / 6 )) pids=()
  t0=$(now)
  for i in 0 1 2 3 4 5; do
    first=$((i * part)); last=$(( (i + 1) * part - 1 )); [ "$last" -ge "$size" ] && last=$((size - 1))
    curl -s -r "$first-$last" -o "$out.part$i" "http://127.0.0.1:$1/pkg/$name" & pids+=($!)
  done
  wait "${pids[@]}"
  t=$(since "$t0")
  t0=$(now); sync "$out".part*; f=$(since "$t0")
  rm -f "$out".part*
  echo "$(add "$t" "$f") $t"
}
time_product() {
  rm -f "$out" "$out.part" "$out.parts"; sync
  rm -f "$work/logs"/*
  local line f whole transfer
  line=$(MIROVA_RELEASE_URL="http://127.0.0.1:$1/fusion-api" BENCH_LOG_DIR="$work/logs" "$bench_bin" download "$work/dl")
  f=$(sync_file)
  echo "$line load=$(cut -d' ' -f1 /proc/loadavg) flush_seconds=$f" >> "$work/product_$1.txt"
  if [ -n "${PRODUCT_LOGS:-}" ]; then
    mkdir -p "$PRODUCT_LOGS"
    product_runs=$((${product_runs:-0} + 1))
    cat "$work/logs"/download_bench_* > "$PRODUCT_LOGS/$2-$product_runs.log" 2>/dev/null || true
  fi
  [[ $line == outcome=finished* ]] || { echo "product run failed: $line" >&2; exit 1; }
  whole=$(sed -E 's/.* seconds=([0-9.]+).*/\1/' <<<"$line")
  transfer=$(sed -E 's/.*transfer_seconds=([0-9.]+).*/\1/' <<<"$line")
  echo "$(add "$transfer" "$f") $transfer" >> "$work/transfer.$2"
  echo "$(add "$whole" "$f") $whole"
}

declare -A result
for label in $CASES; do
  [ "$label" = resume ] && continue
  port=$port_free; [ "$label" = throttled ] && port=$port_slow
  for tool in curl curl6 aria product transfer; do : > "$work/$tool.$label"; done
  for run in $(seq "$RUNS"); do
    for tool in curl curl6 aria product; do "time_$tool" "$port" "$label" >> "$work/$tool.$label"; done
    echo "$label run $run (load $(cut -d' ' -f1 /proc/loadavg)): with flush / no flush: curl $(tail -n1 "$work/curl.$label"), 6 x curl -r $(tail -n1 "$work/curl6.$label"), aria2c $(tail -n1 "$work/aria.$label"), product $(tail -n1 "$work/product.$label"), product transfer $(tail -n1 "$work/transfer.$label")" >&2
  done
  for tool in curl curl6 aria product transfer; do
    result[$tool.$label]=$(cut -d' ' -f1 "$work/$tool.$label" | median)
    result[$tool.$label.noflush]=$(cut -d' ' -f2 "$work/$tool.$label" | median)
  done
done

# Retry after a drop (CASES=resume), throttled: a whole download of the package (what every Retry
# cost before the parts resumed), then a download whose connections nginx drops at 80 % (stopped
# and started again at once) followed by the Retry of the same coordinator. Both figures are whole
# DownloadLatestInstaller calls: release query, parts, MD5 of the whole file.
if [[ " $CASES " == *" resume "* ]]; then
  : > "$work/resume.full"; : > "$work/resume.retry"; : > "$work/resume.lines"
  for run in $(seq "$RUNS"); do
    rm -f "$out" "$out.part" "$out.parts"; sync
    line=$(MIROVA_RELEASE_URL="http://127.0.0.1:$port_slow/fusion-api" "$bench_bin" download "$work/dl")
    [[ $line == outcome=finished* ]] || { echo "product run failed: $line" >&2; exit 1; }
    sed -E 's/.* seconds=([0-9.]+).*/\1/' <<<"$line" >> "$work/resume.full"
    rm -f "$out" "$out.part" "$out.parts" "$work/server-back"; sync
    coproc RESUME { MIROVA_RELEASE_URL="http://127.0.0.1:$port_slow/fusion-api" "$bench_bin" resume "$work/dl" "$work/server-back"; }
    resume_pid=$RESUME_PID
    resume_line=""
    while IFS= read -r line <&"${RESUME[0]}"; do
      case $line in
        reached=*) stop_nginx; start_nginx; touch "$work/server-back" ;;
        outcome=*) resume_line=$line ;;
      esac
    done
    wait "$resume_pid" || true
    [[ $resume_line == outcome=finished* ]] || { echo "resume run failed: $resume_line" >&2; exit 1; }
    cmp -s "$out" "$work/site/pkg/$name" || { echo "resume run: the file differs from the package" >&2; exit 1; }
    echo "$resume_line load=$(cut -d' ' -f1 /proc/loadavg)" >> "$work/resume.lines"
    sed -E 's/.*retry_seconds=([0-9.]+).*/\1/' <<<"$resume_line" >> "$work/resume.retry"
    echo "resume run $run (load $(cut -d' ' -f1 /proc/loadavg)): whole download $(tail -n1 "$work/resume.full") s; $resume_line" >&2
  done
  result[resume.full]=$(median < "$work/resume.full")
  result[resume.retry]=$(median < "$work/resume.retry")
fi
resume_table() {
  [ -n "${result[resume.retry]:-}" ] || return 0
  echo
  echo "| throttled ($RATE per connection) | whole download | Retry after a drop at 80 % | Retry / whole |"
  echo "|---|---|---|---|"
  echo "| $PACKAGE_MIB MiB | ${result[resume.full]} s | ${result[resume.retry]} s | $(printf '%.2f' "$(echo "scale=3; ${result[resume.retry]} / ${result[resume.full]}" | bc)") |"
  echo
  echo "Per Retry run:"
  sed 's/^/    /' "$work/resume.lines"
}
others=${CASES/resume/}
if [ -z "${others//[[:space:]]/}" ]; then  # the Retry alone
  echo
  echo "Package: $PACKAGE_MIB MiB, $RUNS runs, medians; $(nproc) cores."
  resume_table
  echo
  echo "Load average at the end: $(cut -d' ' -f1-3 /proc/loadavg)."
  exit 0
fi

# Verification: both read the same file from the page cache.
cp "$work/site/pkg/$name" "$out"; cat "$out" > /dev/null
: > "$work/md5sum"; : > "$work/filemd5"
for _ in $(seq "$RUNS"); do
  t0=$(now); md5sum "$out" > /dev/null; printf '%.3f\n' "$(echo "$(now) - $t0" | bc)" >> "$work/md5sum"
  "$bench_bin" md5 "$out" | sed -E 's/.*seconds=([0-9.]+).*/\1/' >> "$work/filemd5"
done
result[md5sum]=$(median < "$work/md5sum"); result[filemd5]=$(median < "$work/filemd5")

mib() { printf '%.1f' "$(echo "scale=3; $size / 1048576 / $1" | bc)"; }
ratio() { printf '%.2f' "$(echo "scale=3; $1 / $2" | bc)"; }
worst_late=$(sed -E 's/.*worst_timer_late_ms=([0-9-]+).*/\1/' "$work"/product_*.txt | sort -g | tail -1)
late_median=$(sed -E 's/.*worst_timer_late_ms=([0-9-]+).*/\1/' "$work"/product_*.txt | median)
md5_block=$(sed -E 's/.*md5_block_ms=([0-9-]+).*/\1/' "$work"/product_*.txt | median)
peak_rss=$(sed -E 's/.*peak_rss_kib=([0-9]+).*/\1/' "$work"/product_*.txt | sort -g | tail -1)

echo
echo "Package: $PACKAGE_MIB MiB, $RUNS runs each, medians; throttled = nginx limit_rate $RATE per connection; $(nproc) cores."
echo
echo "Product = the whole DownloadLatestInstaller call (release query, six parts, MD5 of the file);"
echo "product transfer = from the call to its last chunk, the part comparable with curl and aria2c."
echo
echo "Every figure includes the flush of the file to disk (\`sync FILE\` after the tool; aria2c fsyncs by itself)."
echo
echo "| case | curl (1 connection) | 6 x curl -r (own files) | aria2c -x6 -s6 | product (6 parts + MD5) | product transfer | transfer / curl speed | 6 x curl -r / curl speed | transfer / aria2c speed |"
echo "|---|---|---|---|---|---|---|---|---|"
for label in $others; do
  c=${result[curl.$label]}; c6=${result[curl6.$label]}; a=${result[aria.$label]}; p=${result[product.$label]}; t=${result[transfer.$label]}
  echo "| $label | ${c} s ($(mib "$c") MiB/s) | ${c6} s ($(mib "$c6") MiB/s) | ${a} s ($(mib "$a") MiB/s) | ${p} s | ${t} s ($(mib "$t") MiB/s) | $(ratio "$c" "$t") | $(ratio "$c" "$c6") | $(ratio "$a" "$t") |"
done
echo
echo "The same runs without the flush (aria2c's own fsync cannot be left out):"
echo
echo "| case | curl | 6 x curl -r | aria2c | product transfer | transfer / curl speed | 6 x curl -r / curl speed |"
echo "|---|---|---|---|---|---|---|"
for label in $others; do
  c=${result[curl.$label.noflush]}; c6=${result[curl6.$label.noflush]}; a=${result[aria.$label.noflush]}; t=${result[transfer.$label.noflush]}
  echo "| $label | ${c} s | ${c6} s | ${a} s | ${t} s | $(ratio "$c" "$t") | $(ratio "$c" "$c6") |"
done
resume_table
echo
echo "| verification | md5sum | md5::ofFile | md5::ofFile / md5sum speed |"
echo "|---|---|---|---|"
echo "| $PACKAGE_MIB MiB in page cache | ${result[md5sum]} s ($(mib "${result[md5sum]}") MiB/s) | ${result[filemd5]} s ($(mib "${result[filemd5]}") MiB/s) | $(ratio "${result[md5sum]}" "${result[filemd5]}") |"
echo
echo "Product during the downloads: peak RSS $((peak_rss / 1024)) MiB; worst lateness of a 50 ms timer on the GUI thread while the parts transfer ${worst_late} ms (the median of the runs' worst: ${late_median} ms); the check after the last chunk (the rest of the digest and the last record's sync, off the GUI thread) takes ${md5_block} ms (median)."
echo
echo "Load average at the end: $(cut -d' ' -f1-3 /proc/loadavg)."
