#!/usr/bin/env bash
# A scaled-out deployment on one machine: a throwaway PostgreSQL cluster, nginx on one port (8080 unless
# given) in front of two API processes (the next two ports), and two workers, all sharing the cluster's
# database and one file directory. Runs until Ctrl-C, then stops the processes and the cluster and removes
# the cluster.
#
#   run-deployment.sh PATH/lumora-server [FILE_DIR] [PORT]
#
# nginx takes the clients: it holds idle and slow connections and reads whole request bodies before an API
# process sees them, so a slow client never holds one of an API process's threads. The operator endpoints
# are not reachable through it; operators use an API process's own port on this machine.
set -euo pipefail
server="${1:?usage: run-deployment.sh PATH/lumora-server [FILE_DIR] [PORT]}"
files="${2:-$(mktemp -d "${TMPDIR:-/tmp}/lumora-files.XXXXXX")}"
port="${3:-8080}"
here="$(cd "$(dirname "$0")" && pwd)"
server="$(cd "$(dirname "$server")" && pwd)/$(basename "$server")"
command -v nginx > /dev/null || { echo "run-deployment.sh: nginx is not installed (Debian package nginx)" >&2; exit 1; }

export LUMORA_SERVER="$server" LUMORA_FILES="$files" LUMORA_PORT="$port" LUMORA_SCRIPTS="$here"
exec bash "$here/throwaway-postgres.sh" run bash -c '
    set -euo pipefail
    database="$LUMORA_POSTGRES"
    front="$(mktemp -d "${TMPDIR:-/tmp}/lumora-nginx.XXXXXX")"
    pids=()
    stop() {
        kill -TERM "${pids[@]}" 2>/dev/null || true
        wait "${pids[@]}" 2>/dev/null || true
        rm -rf "$front"
    }
    trap stop EXIT
    trap "exit 0" INT TERM
    common=(--data "$LUMORA_FILES" --database "$database")
    "$LUMORA_SERVER" --role api --port $((LUMORA_PORT + 1)) "${common[@]}" & pids+=($!)
    sleep 1  # the first process creates the schema; the others find it
    "$LUMORA_SERVER" --role api --port $((LUMORA_PORT + 2)) "${common[@]}" & pids+=($!)
    "$LUMORA_SERVER" --role worker "${common[@]}" & pids+=($!)
    "$LUMORA_SERVER" --role worker "${common[@]}" & pids+=($!)
    bash "$LUMORA_SCRIPTS/nginx-front.sh" "$front" "$LUMORA_PORT" $((LUMORA_PORT + 1)) $((LUMORA_PORT + 2))
    nginx -p "$front" -e "$front/error.log" -c "$front/nginx.conf" & pids+=($!)
    echo "database: $database"
    echo "files:    $LUMORA_FILES"
    echo "clients:  http://127.0.0.1:$LUMORA_PORT (nginx); Ctrl-C stops everything"
    echo "operator: http://127.0.0.1:$((LUMORA_PORT + 1))/admin/... with the secret in $LUMORA_FILES/operator.secret"
    wait
'
