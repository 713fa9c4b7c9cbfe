# Sourced by the demo and the end-to-end tests: a whole staging world on loopback.
#   stage_up WORK BUILD      builds the sample package, starts nginx (release service + package)
#                            and the analytics collector, and exports the installer's overrides
#                            and a throwaway HOME / system root under WORK.
#   stage_down               stops everything stage_up started.
# After stage_up: STAGE_RELEASE_URL, STAGE_PACKAGE (download archive), STAGE_EVENTS (collector's
# JSON lines), STAGE_SYSROOT.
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

stage_down() {
  local root
  root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
  [ -n "${STAGE_WORK:-}" ] && "$root/tools/release-service/release-service.sh" stop "$STAGE_WORK/nginx"
  if [ -n "${STAGE_COLLECTOR_PID:-}" ]; then
    kill "$STAGE_COLLECTOR_PID" 2>/dev/null
    wait "$STAGE_COLLECTOR_PID" 2>/dev/null
  fi
  STAGE_COLLECTOR_PID=
}
