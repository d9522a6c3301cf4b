#!/bin/sh
# A throwaway CardDAV server for the tests: Radicale on a loopback port, with a storage folder of its
# own and an htpasswd login. `start STATE` makes a new temporary directory, starts the server on a
# free port of 127.0.0.1 and writes its address (http://127.0.0.1:PORT/) to the file STATE;
# `start-tls STATE` does the same with https and a certificate made for the run, which no system
# trusts; `stop STATE` stops it and removes its directory; `halt STATE` stops it abruptly and
# `resume STATE` starts it again on the same port with the same cards, for tests of a server that
# goes away. The users are alice (password alice-pw-1) and bob (bob-pw-2). Every server stops by
# itself after LIFETIME seconds (default 1800), so none outlives a test that died. A missing Radicale
# is an error, never a silent skip.
set -eu

action=${1:?usage: radicale_server.sh start|start-tls|stop|halt|resume STATE}
state=${2:?usage: radicale_server.sh start|start-tls|stop|halt|resume STATE}
lifetime=${LIFETIME:-1800}
radicale=/usr/bin/radicale
if [ ! -x "$radicale" ]; then
  echo "radicale_server.sh: Radicale is not installed ($radicale); run tools/install-deps" >&2
  exit 1
fi
case "$state" in /*) ;; *) state="$(pwd)/$state" ;; esac

# Starts the server of DIR on PORT (0: any free one) and waits until it serves; its port into
# DIR/port.
run_server() {
  dir=$1
  port=$2
  tls=""
  scheme=http
  if [ -f "$dir/cert.pem" ]; then
    tls="--server-ssl True --server-certificate $dir/cert.pem --server-key $dir/key.pem"
    scheme=https
  fi
  : >"$dir/server.log"
  # shellcheck disable=SC2086
  setsid timeout "$lifetime" "$radicale" --config "" --server-hosts "127.0.0.1:$port" $tls \
    --auth-type htpasswd --auth-htpasswd-filename "$dir/users" --auth-htpasswd-encryption plain \
    --auth-delay 0 --rights-type owner_only --storage-filesystem-folder "$dir/collections" \
    --web-type none --logging-level info </dev/null >>"$dir/server.log" 2>&1 &
  echo $! >"$dir/pid"
  tries=0
  until grep -q "Radicale server ready" "$dir/server.log"; do
    tries=$((tries + 1))
    if [ $tries -gt 200 ] || ! kill -0 "$(cat "$dir/pid")" 2>/dev/null; then
      cat "$dir/server.log" >&2
      return 1
    fi
    sleep 0.1
  done
  sed -n "s/.*Listening on '\[127.0.0.1\]:\([0-9]*\)'.*/\1/p" "$dir/server.log" | head -n 1 >"$dir/port"
  printf '%s://127.0.0.1:%s/\n' "$scheme" "$(cat "$dir/port")" >"$state"
}

# Stops the server of DIR at once, as a server that goes away does: Radicale itself (the one child
# of its timeout) is killed, and timeout ends with it.
stop_server() {
  dir=$1
  [ -f "$dir/pid" ] || return 0
  pid=$(cat "$dir/pid")
  for child in $(cat "/proc/$pid/task/$pid/children" 2>/dev/null); do
    kill -KILL "$child" 2>/dev/null || true
  done
  # Gone once it has ended: a process that ended and is not yet reaped counts as gone.
  tries=0
  while [ "$(cut -d ' ' -f 3 "/proc/$pid/stat" 2>/dev/null || echo Z)" != Z ] && [ $tries -lt 200 ]; do
    tries=$((tries + 1))
    sleep 0.02
  done
  rm -f "$dir/pid"
}

case "$action" in
start|start-tls)
  dir=$(mktemp -d /tmp/kestrova-dav.XXXXXX)
  printf 'alice:alice-pw-1\nbob:bob-pw-2\n' >"$dir/users"
  if [ "$action" = start-tls ]; then
    openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=127.0.0.1 -addext subjectAltName=IP:127.0.0.1 \
      -keyout "$dir/key.pem" -out "$dir/cert.pem" >"$dir/openssl.log" 2>&1
  fi
  printf '%s\n' "$dir" >"$state.dir"
  if ! run_server "$dir" 0; then
    rm -rf "$dir" "$state.dir"
    exit 1
  fi
  ;;
halt)
  stop_server "$(cat "$state.dir")"
  ;;
resume)
  dir=$(cat "$state.dir")
  run_server "$dir" "$(cat "$dir/port")"
  ;;
stop)
  [ -f "$state.dir" ] || exit 0
  dir=$(cat "$state.dir")
  stop_server "$dir"
  rm -rf "$dir" "$state" "$state.dir"
  ;;
*)
  echo "radicale_server.sh: unknown action $action" >&2
  exit 2
  ;;
esac
