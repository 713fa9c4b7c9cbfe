#!/usr/bin/env bash
# The Windows program's HTTPS under wine. Both of its network stacks run on the OpenSSL linked
# into the program, which is built with only what a TLS client needs: Qt's (the release query,
# the measurement back end) and libcurl's (the event-tracking back end). Each meets loopback
# servers that speak only TLS 1.3, then only TLS 1.2:
#   trusted     the server's certificate is in the Windows root store (wine fills that store
#               from the host's certificate bundle, so the test gives wine, in a mount namespace
#               of its own, a bundle holding the test's certificate): each stack completes the
#               handshake and sends its request, the release query and the event posts;
#   untrusted   a certificate no store holds: each stack refuses it and sends nothing.
# The servers never answer a request, so the release query fails after its time limit and the
# unattended run ends with exit code 10, having installed nothing.
#
#   wine_tls.sh WINBUILD        (the staging Windows build folder; needs root for the namespace)
# Exit 0 when every check passed, 1 otherwise, 77 when it cannot run here.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../../.." && pwd)
winbuild=$(cd "${1:?usage: wine_tls.sh WINBUILD}" && pwd) || exit 1
installer=$winbuild/dist/InstallWizard.exe
[ -f "$installer" ] || installer=$winbuild/src/app/InstallWizard.exe
[ -f "$installer" ] || { echo "missing $installer"; exit 1; }
host_bundle=/etc/ssl/certs/ca-certificates.crt

if [ -z "${WINE_TLS_NAMESPACE:-}" ]; then
  [ "$(id -u)" = 0 ] || { echo "skipped: a private mount namespace needs root"; exit 77; }
  [ -f "$host_bundle" ] || { echo "skipped: no $host_bundle to stand in for"; exit 77; }
  exec env WINE_TLS_NAMESPACE=1 unshare -m --propagation private bash "$0" "$@"
fi

source "$root/tests/lib/wine.sh"
WORK=$(mktemp -d "${TMPDIR:-/tmp}/wine-tls.XXXXXX")
server_pids=()
failures=0
stop_servers() {
  local pid
  for pid in "${server_pids[@]}"; do kill "$pid" 2>/dev/null; wait "$pid" 2>/dev/null; done
  server_pids=()
}
finish() {
  stop_servers
  wine_stop 2>/dev/null
  if [ "$failures" -eq 0 ]; then rm -rf "$WORK"; else echo "work kept: $WORK"; fi
}
trap finish EXIT
check() {  # check DESCRIPTION COMMAND...
  local what=$1; shift
  if "$@"; then echo "ok: $what"; else echo "FAILED: $what"; failures=$((failures + 1)); fi
}
free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }

certificate() {  # certificate NAME: a key and a self-signed certificate for 127.0.0.1
  openssl req -x509 -newkey rsa:2048 -nodes -days 30 -subj "/CN=127.0.0.1 $1" \
    -addext "subjectAltName=IP:127.0.0.1" -keyout "$WORK/$1.key" -out "$WORK/$1.pem" 2>/dev/null \
    || { echo "could not make the $1 certificate"; exit 1; }
}
certificate trusted
certificate untrusted
cat "$host_bundle" "$WORK/trusted.pem" >"$WORK/bundle.crt"
mount --bind "$WORK/bundle.crt" "$host_bundle" || { echo "could not stand in for $host_bundle"; exit 1; }

wine_prefix "$WORK/wine" || exit 1
DRIVE_C=$(wine_unix_path 'C:\')
mkdir -p "$DRIVE_C/tls"
cp "$installer" "$DRIVE_C/tls/InstallWizard.exe"

tls_server() {  # tls_server CERT PROTOCOL_OPTION PORT LOG
  # s_server ends when its standard input does: a pipe held open by a process of its own (a job
  # of its own too, so that stopping the server is not a wait for its holder).
  local hold=$WORK/hold-$3
  mkfifo "$hold"
  sleep 600 >"$hold" &
  server_pids+=($!)
  openssl s_server -accept "127.0.0.1:$3" -cert "$WORK/$1.pem" -key "$WORK/$1.key" "$2" \
    <"$hold" >"$4" 2>&1 &
  server_pids+=($!)
}

for cert in trusted untrusted; do
  for protocol in tls1_3 tls1_2; do
    case_name=$cert-$protocol
    release_port=$(free_port) ga_port=$(free_port) tracking_port=$(free_port)
    tls_server "$cert" "-$protocol" "$release_port" "$WORK/release-$case_name.log"
    tls_server "$cert" "-$protocol" "$ga_port" "$WORK/ga-$case_name.log"
    tls_server "$cert" "-$protocol" "$tracking_port" "$WORK/tracking-$case_name.log"
    sleep 0.5
    (cd "$DRIVE_C/tls" && exec env LANG=C.UTF-8 LC_ALL=C.UTF-8 \
       MIROVA_RELEASE_URL="https://127.0.0.1:$release_port" \
       MIROVA_GA_URL="https://127.0.0.1:$ga_port/mp/collect" \
       MIROVA_TRACKING_URL="https://127.0.0.1:$tracking_port/sa" \
       MIROVA_WEB_URL="https://127.0.0.1:1/web" \
       timeout 180 wine 'C:\tls\InstallWizard.exe' --silent --accept-terms) \
      >"$WORK/installer-$case_name.out" 2>&1 </dev/null
    status=$?
    wine_wait 60 >/dev/null 2>&1
    stop_servers
    check "$case_name: the unattended run ends with the release service's exit code 10 (got $status)" \
      [ "$status" = 10 ]
    if [ "$protocol" = tls1_3 ]; then cipher='CIPHER is TLS_'; else cipher='CIPHER is ECDHE-'; fi
    for service in release:POST\ /setup/getAvailableInstaller ga:POST\ /mp/collect tracking:POST\ /sa; do
      log=$WORK/${service%%:*}-$case_name.log request=${service#*:}
      if [ "$cert" = trusted ]; then
        check "$case_name: ${service%%:*} service: $(grep -m1 'CIPHER is' "$log"), then $request" \
          eval 'grep -q "$cipher" "$log" && grep -q "^$request" "$log"'
      else
        check "$case_name: ${service%%:*} service: no request to a server the program does not trust" \
          eval '! grep -q "^POST " "$log"'
      fi
    done
  done
done
check "no file was installed" \
  bash -c '! find "$1" -path "*Mirova Render*" -type f -print -quit | grep -q .' _ "$DRIVE_C"

echo "$failures failed"
[ "$failures" -eq 0 ]
