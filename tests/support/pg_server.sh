#!/bin/bash
# A throwaway PostgreSQL server for one test run.
#   pg_server.sh start STATE   initdb into a new temporary folder, start the
#                              server on a Unix socket there (no TCP port) and
#                              write the folder's path into the file STATE
#   pg_server.sh stop STATE    stop that server at once and remove its folder
# When the server programs are missing, start writes "missing: ..." into STATE
# and succeeds, so the tests that need the server can say what to install.
set -euo pipefail

action=${1:?usage: pg_server.sh start|stop STATE}
state=${2:?usage: pg_server.sh start|stop STATE}
bin=${TAVRO_PG_BIN:-/usr/lib/postgresql/15/bin}

# initdb and postgres refuse to run as root: run them as postgres then.
as_server_user() {
  if [ "$(id -u)" = 0 ]; then runuser -u postgres -- "$@"; else "$@"; fi
}

stop_server() {
  [ -s "$state" ] || return 0
  local dir
  dir=$(cat "$state")
  rm -f "$state"
  case "$dir" in missing:*) return 0 ;; esac
  [ -d "$dir" ] || return 0
  if [ -f "$dir/data/postmaster.pid" ]; then
    as_server_user "$bin/pg_ctl" stop -D "$dir/data" -m immediate -s || true
  fi
  rm -rf "$dir"
}

start_server() {
  stop_server  # a server left behind by a run that was killed
  if [ ! -x "$bin/initdb" ] || [ ! -x "$bin/pg_ctl" ]; then
    echo "missing: the PostgreSQL 15 server programs ($bin/initdb);" \
      "apt-get install -y postgresql-15 libpq-dev" >"$state"
    return 0
  fi
  if [ "$(id -u)" = 0 ] && ! id postgres >/dev/null 2>&1; then
    echo "missing: the postgres user to run the server as (apt-get install -y postgresql-15)" >"$state"
    return 0
  fi
  local dir
  dir=$(mktemp -d "${TMPDIR:-/tmp}/tavro-pg.XXXXXX")
  echo "$dir" >"$state"
  [ "$(id -u)" = 0 ] && chown postgres: "$dir"
  as_server_user "$bin/initdb" --no-sync -A trust -U postgres -E UTF8 --locale=C \
    -D "$dir/data" >"$dir/initdb.log" 2>&1 || {
    cat "$dir/initdb.log" >&2
    stop_server
    exit 1
  }
  as_server_user "$bin/pg_ctl" start -w -s -D "$dir/data" -l "$dir/server.log" \
    -o "-c listen_addresses='' -c unix_socket_directories='$dir' -c fsync=off" || {
    cat "$dir/server.log" >&2
    stop_server
    exit 1
  }
}

case "$action" in
  start) start_server ;;
  stop) stop_server ;;
  *) echo "pg_server.sh: unknown action $action (start or stop)" >&2; exit 2 ;;
esac
