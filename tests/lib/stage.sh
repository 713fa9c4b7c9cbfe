# Sourced by the demo and the end-to-end tests: a whole staging world on loopback.
#   stage_up WORK BUILD      builds the sample package, starts nginx (release service + package)
#                            and the analytics collector, and exports the installer's overrides
#                            and a throwaway HOME / system root under WORK.
#   stage_down               stops everything stage_up started.
# After stage_up: STAGE_RELEASE_URL, STAGE_PACKAGE (download archive), STAGE_EVENTS (collector's
# JSON lines), STAGE_SYSROOT.
#   stage_big_package DIR MIB NAME   the package of stage_up beside a MIB MiB incompressible file,
#                            stored (not compressed) in a download archive DIR/download/NAME that
#                            an nginx of its own (DIR/nginx) serves with its release record; sets
#                            STAGE_BIG_PACKAGE and STAGE_BIG_URL (the release service's URL).
#   stage_silent_endpoint    a listener that accepts connections and never reads or answers (a
#                            black-holed analytics host); sets STAGE_SILENT_PORT.
# stage_down stops what these started too.
# Optional: STAGE_PROGRAMS, the folder whose mirova_launcher.exe and mra_thumbnail_provider.dll go
# into the package (default BUILD/tools/samplepackage/bin); STAGE_PACKAGE_OPTIONS, further words
# for make_sample_package.sh (e.g. "--python FILE --uninstaller FILE").

_stage_free_port() {
  python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1]); s.close()'
}

stage_up() {
  local work=$1 build=$2 root
  root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
  STAGE_WORK=$work
  mkdir -p "$work"

  if [ "${STAGE_KEEP_HOME:-0}" != 1 ]; then
    export HOME="$work/home"
    export XDG_CONFIG_HOME="$HOME/.config" XDG_DATA_HOME="$HOME/.local/share" XDG_CACHE_HOME="$HOME/.cache"
    export MIROVA_SYSTEM_ROOT="$work/system"
    export TMPDIR="$work/tmp"
    mkdir -p "$HOME" "$MIROVA_SYSTEM_ROOT" "$TMPDIR"
  fi
  STAGE_SYSROOT=${MIROVA_SYSTEM_ROOT:-/}

  local port programs=${STAGE_PROGRAMS:-$build/tools/samplepackage/bin} package_options=()
  read -r -a package_options <<<"${STAGE_PACKAGE_OPTIONS:-}"
  port=$(_stage_free_port)
  "$root/tools/samplepackage/make_sample_package.sh" --out "$work/package" \
      --launcher "$programs/mirova_launcher.exe" \
      --provider "$programs/mra_thumbnail_provider.dll" \
      --base-url "http://127.0.0.1:$port/packages" --payload-mb "${STAGE_PAYLOAD_MB:-16}" \
      "${package_options[@]+"${package_options[@]}"}" >"$work/release.json"
  STAGE_PACKAGE=$(ls "$work/package/download/"*)
  STAGE_RELEASE_URL=$("$root/tools/release-service/release-service.sh" start "$work/nginx" \
      "$work/package/download" "$work/release.json" "$port" "${STAGE_RATE:-0}")

  STAGE_EVENTS="$work/events.jsonl"
  : >"$STAGE_EVENTS"
  python3 -u "$root/tools/collector/collector.py" --port 0 --out "$STAGE_EVENTS" --quiet \
      >"$work/collector.out" 2>"$work/collector.err" &
  STAGE_COLLECTOR_PID=$!
  local cport=""
  for _ in $(seq 1 100); do
    cport=$(sed -n 's/^collector port \([0-9]*\).*/\1/p' "$work/collector.out" 2>/dev/null | head -n1)
    [ -n "$cport" ] && break
    sleep 0.1
  done

  export MIROVA_RELEASE_URL=$STAGE_RELEASE_URL
  export MIROVA_GA_URL="http://127.0.0.1:$cport/mp/collect"
  export MIROVA_TRACKING_URL="http://127.0.0.1:$cport/sa"
  export MIROVA_WEB_URL="http://127.0.0.1:$port/web"
}

stage_big_package() {
  local dir=$1 mib=$2 name=$3 root port
  root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
  mkdir -p "$dir/stage/Mirova Render" "$dir/download"
  (cd "$dir/stage/Mirova Render" && 7zz x -y -bso0 -bsp0 "$STAGE_PACKAGE" >/dev/null \
     && mv "Mirova Render/mirovapackage.7z" . && rmdir "Mirova Render")
  head -c "$((mib * 1024 * 1024))" /dev/urandom >"$dir/stage/Mirova Render/media.bin"
  (cd "$dir/stage" && 7zz a -t7z -mx=0 -bso0 -bsp0 "$dir/download/$name" "Mirova Render")
  rm -rf "$dir/stage"
  STAGE_BIG_PACKAGE=$dir/download/$name
  port=$(_stage_free_port)
  printf '{"code":0,"msg":"ok","data":{"latestAvailableInstaller":"http://127.0.0.1:%s/packages/%s","installerMd5":"%s","installerSize":%s}}\n' \
    "$port" "$name" "$(md5sum "$STAGE_BIG_PACKAGE" | cut -c1-32)" "$(stat -c %s "$STAGE_BIG_PACKAGE")" >"$dir/release.json"
  STAGE_BIG_DIR=$dir
  STAGE_BIG_URL=$("$root/tools/release-service/release-service.sh" start "$dir/nginx" "$dir/download" \
      "$dir/release.json" "$port")
}

stage_silent_endpoint() {
  STAGE_SILENT_PORT=$(_stage_free_port)
  # The kernel completes the connections from the backlog; nothing ever reads them.
  python3 -c "
import socket, time
s = socket.socket(); s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
s.bind(('127.0.0.1', $STAGE_SILENT_PORT)); s.listen(128)
while True: time.sleep(60)" &
  STAGE_SILENT_PID=$!
}

# Waits until the file log of the installer run whose HOME is given has a line matching PATTERN
# (grep), then SETTLE seconds more; gives up when process PID ends, or after about 10 minutes.
# Prints the log's path, empty when none was written.
stage_wait_for_log_line() {  # home pattern pid settle
  local file=""
  for _ in $(seq 1 2400); do
    file=$(find "$1/.config" -path '*/logs/*' -name 'set_up_install_*' -type f 2>/dev/null | head -n1 || true)
    if [ -n "$file" ] && grep -q "$2" "$file"; then sleep "$4"; break; fi
    kill -0 "$3" 2>/dev/null || break
    sleep 0.25
  done
  echo "$file"
}

stage_down() {
  local root
  root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
  [ -n "${STAGE_WORK:-}" ] && "$root/tools/release-service/release-service.sh" stop "$STAGE_WORK/nginx"
  [ -n "${STAGE_BIG_DIR:-}" ] && "$root/tools/release-service/release-service.sh" stop "$STAGE_BIG_DIR/nginx"
  STAGE_BIG_DIR=
  if [ -n "${STAGE_SILENT_PID:-}" ]; then
    kill "$STAGE_SILENT_PID" 2>/dev/null
    wait "$STAGE_SILENT_PID" 2>/dev/null
  fi
  STAGE_SILENT_PID=
  if [ -n "${STAGE_COLLECTOR_PID:-}" ]; then
    kill "$STAGE_COLLECTOR_PID" 2>/dev/null
    wait "$STAGE_COLLECTOR_PID" 2>/dev/null
  fi
  STAGE_COLLECTOR_PID=
}
