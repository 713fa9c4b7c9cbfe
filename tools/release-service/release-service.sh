#!/usr/bin/env bash
# The release-service stand-in: nginx on loopback answering
#   POST <prefix>/setup/getAvailableInstaller  with a fixed JSON release record, and
#   GET  /packages/<file>                      with the package files of a folder (byte ranges).
#
# usage: release-service.sh start STATE_DIR PACKAGE_DIR ANSWER_JSON_FILE [PORT] [RATE]
#        release-service.sh stop STATE_DIR
# `start` prints the base URL (http://127.0.0.1:PORT/fusion-api) and leaves nginx running with
# its pid in STATE_DIR/nginx.pid. RATE (e.g. 20m) limits each connection's speed.
set -euo pipefail

cmd=${1:?usage}
state=${2:?state dir}

free_port() {
  python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1]); s.close()'
}

case "$cmd" in
start)
  packages=$(cd "${3:?package dir}" && pwd)
  answer_file=${4:?answer json}
  port=${5:-$(free_port)}
  rate=${6:-0}
  mkdir -p "$state/tmp" "$state/logs"
  state=$(cd "$state" && pwd)
  # nginx's return takes a quoted string: escape backslashes and single quotes of the JSON.
  answer=$(tr -d '\n' <"$answer_file" | sed -e 's/\\/\\\\/g' -e "s/'/\\\\'/g")
  user_line=""
  [ "$(id -u)" -eq 0 ] && user_line="user root;"
  cat >"$state/nginx.conf" <<CONF
$user_line
worker_processes 2;
pid $state/nginx.pid;
error_log $state/logs/error.log warn;
events { worker_connections 256; }
http {
  access_log $state/logs/access.log;
  client_body_temp_path $state/tmp/body;
  proxy_temp_path $state/tmp/proxy;
  fastcgi_temp_path $state/tmp/fastcgi;
  uwsgi_temp_path $state/tmp/uwsgi;
  scgi_temp_path $state/tmp/scgi;
  sendfile on;
  types { application/x-7z-compressed 7z; application/octet-stream exe bin; }
  default_type application/octet-stream;
  server {
    listen 127.0.0.1:$port;
    location = /fusion-api/setup/getAvailableInstaller {
      default_type application/json;
      return 200 '$answer';
    }
    location /packages/ {
      alias $packages/;
      limit_rate $rate;
    }
  }
}
CONF
  /usr/sbin/nginx -c "$state/nginx.conf" -p "$state" 2>>"$state/logs/error.log"
  for _ in $(seq 1 50); do
    [ -s "$state/nginx.pid" ] && break
    sleep 0.1
  done
  echo "http://127.0.0.1:$port/fusion-api"
  ;;
stop)
  if [ -s "$state/nginx.pid" ]; then
    pid=$(cat "$state/nginx.pid")
    kill -QUIT "$pid" 2>/dev/null || true
    for _ in $(seq 1 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    kill -KILL "$pid" 2>/dev/null || true
  fi
  ;;
*)
  echo "usage: $0 start|stop ..." >&2
  exit 2
  ;;
esac
