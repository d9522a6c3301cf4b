#!/bin/sh
# A throwaway PostgreSQL server for the tests: `start STATE [DIR]` makes a cluster in a new temporary
# directory (or in DIR, where a cluster made there earlier is started again as it is), serves it on a
# Unix socket in that directory only (no TCP), and writes the libpq connection string to the file
# STATE; `start-tcp STATE NETNS` makes one that also listens on 127.0.0.1 inside the network
# namespace NETNS (which the caller made), writes the TCP connection string to STATE and the Unix
# socket's to STATE.local; `stop STATE` stops that server and removes its directory; `halt STATE`
# and `resume STATE` stop and start it again with its data, for tests of a server that goes away.
# Under root the server runs as the unprivileged user nobody, who owns the directory. A missing
# PostgreSQL installation is an error, never a silent skip.
set -eu

action=${1:?usage: test_server.sh start|start-tcp|stop|halt|resume STATE}
state=${2:?usage: test_server.sh start|start-tcp|stop|halt|resume STATE}

bindir=$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -n 1)
if [ -z "$bindir" ] || [ ! -x "$bindir/initdb" ]; then
  echo "test_server.sh: no PostgreSQL server installed (initdb not found); run tools/install-deps" >&2
  exit 1
fi

# The server's user may not enter the caller's directory: every path is made absolute, and the
# commands run from /.
case "$state" in /*) ;; *) state="$(pwd)/$state" ;; esac
cd /

as_owner() {
  if [ "$(id -u)" -eq 0 ]; then runuser -u nobody -- "$@"; else "$@"; fi
}

# Starts the server as its owner, inside its network namespace when it has one (stopping needs none).
netns=""
[ -f "$state.netns" ] && netns=$(cat "$state.netns")
start_server() {
  if [ -n "$netns" ]; then
    ip netns exec "$netns" runuser -u nobody -- "$bindir/pg_ctl" "$@"
  else
    as_owner "$bindir/pg_ctl" "$@"
  fi
}

case "$action" in
start|start-tcp)
  keep=${3:-}
  if [ "$action" = start-tcp ]; then
    netns=${3:?usage: test_server.sh start-tcp STATE NETNS}
    keep=""
  fi
  if [ -n "$keep" ] && [ -f "$3/data/PG_VERSION" ]; then
    printf '%s\n' "$3" >"$state.dir"
    port=$(sed -n 's/^port = //p' "$3/data/postgresql.conf" | tail -n 1)
    as_owner "$bindir/pg_ctl" -D "$3/data" -l "$3/server.log" -w -t 60 start >/dev/null
    printf 'host=%s port=%s user=kestrova dbname=postgres\n' "$3" "$port" >"$state"
    exit 0
  fi
  if [ -n "$keep" ]; then
    mkdir -p "$3"
    dir=$3
  else
    dir=$(mktemp -d /tmp/kestrova-pg.XXXXXX)
  fi
  [ "$(id -u)" -eq 0 ] && chown nobody "$dir"
  # Without a namespace no TCP listener, so the port only names the socket; a random one keeps logs
  # apart. In a namespace of the test's own, 127.0.0.1 is that namespace's alone.
  listen=""
  [ -n "$netns" ] && listen=127.0.0.1
  port=$(( 20000 + $(od -An -N2 -tu2 /dev/urandom | tr -d ' ') % 20000 ))
  if ! as_owner "$bindir/initdb" -D "$dir/data" -U kestrova --auth=trust -E UTF8 --locale=C.UTF-8 \
      >"$dir/initdb.log" 2>&1; then
    cat "$dir/initdb.log" >&2
    rm -rf "$dir"
    exit 1
  fi
  # The settings go into the cluster's own configuration, so `resume` starts the same server. A
  # throwaway cluster skips the syncs to disk; one kept in DIR (for benchmarks) syncs every commit
  # as a real server does.
  durable=off
  [ -n "$keep" ] && durable=on
  cat >>"$dir/data/postgresql.conf" <<CONF
listen_addresses = '$listen'
unix_socket_directories = '$dir'
port = $port
fsync = $durable
max_connections = 200
CONF
  if ! start_server -D "$dir/data" -l "$dir/server.log" -w -t 60 start >/dev/null; then
    cat "$dir/server.log" >&2
    rm -rf "$dir"
    exit 1
  fi
  printf '%s\n' "$dir" >"$state.dir"
  if [ -n "$netns" ]; then
    printf '%s\n' "$netns" >"$state.netns"
    printf 'host=127.0.0.1 port=%s user=kestrova dbname=postgres\n' "$port" >"$state"
    printf 'host=%s port=%s user=kestrova dbname=postgres\n' "$dir" "$port" >"$state.local"
    echo "test server on 127.0.0.1 port $port in network namespace $netns"
  else
    printf 'host=%s port=%s user=kestrova dbname=postgres\n' "$dir" "$port" >"$state"
    echo "test server on $dir port $port"
  fi
  ;;
halt)
  dir=$(cat "$state.dir")
  as_owner "$bindir/pg_ctl" -D "$dir/data" -m fast -w stop >/dev/null
  ;;
resume)
  dir=$(cat "$state.dir")
  start_server -D "$dir/data" -l "$dir/server.log" -w -t 60 start >/dev/null
  ;;
stop)
  [ -f "$state.dir" ] || exit 0
  dir=$(cat "$state.dir")
  as_owner "$bindir/pg_ctl" -D "$dir/data" -m immediate -w stop >/dev/null 2>&1 || true
  rm -rf "$dir" "$state" "$state.dir" "$state.netns" "$state.local"
  ;;
*)
  echo "test_server.sh: unknown action $action" >&2
  exit 2
  ;;
esac
