#!/usr/bin/env bash
# Requests per second of Lumetra's HTTP server beside nginx serving the same
# static files, both on loopback, loaded by wrk in turn:
#   bash bench/web/vs-nginx.sh [BUILD_DIR] [SECONDS]
# Rows: a small file and a 160 KB file (both servers), /api/status and
# /api/config (Lumetra only), with keep-alive and with a connection per
# request; the ratio to nginx, and the longest the UI thread's 10 ms timer
# waited during each Lumetra run. Installs nginx-light and wrk when missing.
set -euo pipefail
cd "$(dirname "$0")/../.."
BUILD=${1:-build}
SECONDS_EACH=${2:-5}
ADDR=127.0.117.61
NGINX_PORT=18081
LUMETRA_PORT=18082
for p in nginx-light wrk; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" ||
    DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "$p" >/dev/null
done
SERVE="$BUILD/bin/bench_web_serve"
[[ -x $SERVE ]] || cmake --build "$BUILD" --target bench_web_serve >/dev/null
TMP=$(mktemp -d)
trap 'kill $(cat "$TMP/nginx.pid" 2>/dev/null) 2>/dev/null || true; rm -rf "$TMP"' EXIT
mkdir -p "$TMP/www" "$TMP/work/setup" "$TMP/nginx"
head -c 512 /dev/zero | tr '\0' 's' >"$TMP/www/small.js"
head -c 163840 /dev/zero | tr '\0' 'b' >"$TMP/www/big.js"
python3 - "$TMP/work/setup/application.json" <<'PY'
import json, sys
presets = [{"lib": f"Preset {i}", "icon": "icon-radio", "tabs": {"tab0": {"active": True, "layout": "studio.json"}}} for i in range(9)]
json.dump({"presets": presets, "homepage": {"preset": 0, "tab": 0}}, open(sys.argv[1], "w"))
PY
cat >"$TMP/nginx/nginx.conf" <<CONF
worker_processes 1;
pid $TMP/nginx.pid;
error_log $TMP/nginx/error.log;
events { worker_connections 1024; }
http {
  access_log off;
  client_body_temp_path $TMP/nginx; proxy_temp_path $TMP/nginx; fastcgi_temp_path $TMP/nginx;
  uwsgi_temp_path $TMP/nginx; scgi_temp_path $TMP/nginx;
  server { listen $ADDR:$NGINX_PORT; root $TMP/www; }
}
CONF
nginx -c "$TMP/nginx/nginx.conf"

rps() { # URL [extra wrk args...]
  local url=$1; shift
  wrk -t2 -c8 -d"${SECONDS_EACH}s" "$@" "$url" 2>/dev/null | awk '/Requests\/sec/ {print $2}'
}
printf '%-12s %-10s %12s %12s %8s %14s\n' target connection lumetra nginx ratio ui_stall_ms
for target in /small.js /big.js /api/status /api/config; do
  for mode in keep-alive close; do
    extra=()
    [[ $mode == close ]] && extra=(-H "Connection: close")
    "$SERVE" "$ADDR" "$LUMETRA_PORT" "$TMP/www" "$TMP/work" $((SECONDS_EACH + 2)) >"$TMP/serve.out" 2>&1 &
    serve=$!
    until grep -q ready "$TMP/serve.out" 2>/dev/null; do sleep 0.1; done
    ours=$(rps "http://$ADDR:$LUMETRA_PORT$target" "${extra[@]}")
    wait $serve
    stall=$(awk '/ui_stall_max_ms/ {print $2}' "$TMP/serve.out")
    theirs=-
    ratio=-
    if [[ $target != /api/* ]]; then
      theirs=$(rps "http://$ADDR:$NGINX_PORT$target" "${extra[@]}")
      ratio=$(python3 -c "print(f'{$ours/$theirs:.2f}')")
    fi
    printf '%-12s %-10s %12s %12s %8s %14s\n' "$target" "$mode" "$ours" "$theirs" "$ratio" "$stall"
  done
done
