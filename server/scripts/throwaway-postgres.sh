#!/usr/bin/env bash
# A throwaway PostgreSQL cluster from Debian's packages: a temporary folder, a Unix socket inside it, no
# TCP port and no system service.
#
#   throwaway-postgres.sh start DIR      create and start a cluster in DIR (made when missing); prints the
#                                        connection string of its "postgres" database
#   throwaway-postgres.sh stop DIR       stop it (the folder stays; remove it yourself)
#   throwaway-postgres.sh run CMD ARGS   start one in a new temporary folder, run CMD with the connection
#                                        string in LUMORA_POSTGRES, then stop the cluster and remove the
#                                        folder, also when CMD fails or the script is interrupted
#
# PostgreSQL refuses to run as root: as root the cluster runs as the unprivileged user "lumora-pg"
# (created when missing). Durability is switched off (fsync, full-page writes): the data is thrown away.
set -euo pipefail

bin_dir() {
    local dir
    dir=$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -n 1)
    if [ -z "$dir" ] || [ ! -x "$dir/initdb" ]; then
        echo "throwaway-postgres: no PostgreSQL server found (install the Debian package postgresql)" >&2
        exit 1
    fi
    echo "$dir"
}

PG_USER="$(id -un)"
as_owner() { "$@"; }
if [ "$(id -u)" -eq 0 ]; then
    PG_USER=lumora-pg
    if ! id -u "$PG_USER" >/dev/null 2>&1; then
        useradd --system --no-create-home --shell /usr/sbin/nologin "$PG_USER"
    fi
    as_owner() { runuser -u "$PG_USER" -- "$@"; }
fi

connection_string() {
    echo "host=$1 port=5432 user=$PG_USER dbname=postgres"
}

start() {
    local dir="$1" bin
    bin=$(bin_dir)
    mkdir -p "$dir"
    dir=$(cd "$dir" && pwd)
    chown "$PG_USER" "$dir"
    chmod 700 "$dir"
    if [ ! -f "$dir/data/PG_VERSION" ]; then
        # SQL_ASCII keeps text byte for byte: raw telemetry bodies are stored as received.
        as_owner "$bin/initdb" -D "$dir/data" -U "$PG_USER" --auth=trust -E SQL_ASCII --locale=C --no-sync \
            >"$dir/initdb.log" 2>&1 || { cat "$dir/initdb.log" >&2; exit 1; }
    fi
    as_owner "$bin/pg_ctl" -D "$dir/data" -l "$dir/server.log" -w -t 60 \
        -o "-k $dir -c listen_addresses='' -p 5432 -c fsync=off -c full_page_writes=off -c synchronous_commit=off -c max_connections=300" \
        start >/dev/null || { cat "$dir/server.log" >&2; exit 1; }
    connection_string "$dir"
}

stop() {
    local dir="$1" bin
    bin=$(bin_dir)
    if [ -f "$dir/data/postmaster.pid" ]; then
        as_owner "$bin/pg_ctl" -D "$dir/data" -m fast -w stop >/dev/null || true
    fi
}

case "${1:-}" in
    start)
        start "${2:?a folder}"
        ;;
    stop)
        stop "${2:?a folder}"
        ;;
    run)
        shift
        [ $# -gt 0 ] || { echo "throwaway-postgres: run needs a command" >&2; exit 2; }
        dir=$(mktemp -d "${TMPDIR:-/tmp}/lumora-pg.XXXXXX")
        cleanup() { stop "$dir"; rm -rf "$dir"; }
        trap cleanup EXIT
        trap 'exit 130' INT TERM
        LUMORA_POSTGRES=$(start "$dir")
        export LUMORA_POSTGRES
        status=0
        "$@" || status=$?
        exit "$status"
        ;;
    *)
        sed -n '2,14p' "$0" >&2
        exit 2
        ;;
esac
