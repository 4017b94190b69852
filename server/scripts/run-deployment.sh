#!/usr/bin/env bash
# A scaled-out deployment on one machine: a throwaway PostgreSQL cluster, two API processes (ports 8081 and
# 8082 unless given) and two workers, all sharing the cluster's database and one file directory. Runs until
# Ctrl-C, then stops the processes and the cluster and removes the cluster.
#
#   run-deployment.sh PATH/lumora-server [FILE_DIR] [FIRST_PORT]
set -euo pipefail
server="${1:?usage: run-deployment.sh PATH/lumora-server [FILE_DIR] [FIRST_PORT]}"
files="${2:-$(mktemp -d "${TMPDIR:-/tmp}/lumora-files.XXXXXX")}"
port="${3:-8081}"
here="$(cd "$(dirname "$0")" && pwd)"
server="$(cd "$(dirname "$server")" && pwd)/$(basename "$server")"

export LUMORA_SERVER="$server" LUMORA_FILES="$files" LUMORA_PORT="$port"
exec bash "$here/throwaway-postgres.sh" run bash -c '
    set -euo pipefail
    database="$LUMORA_POSTGRES"
    pids=()
    stop() { kill -TERM "${pids[@]}" 2>/dev/null || true; wait "${pids[@]}" 2>/dev/null || true; }
    trap stop EXIT
    trap "exit 0" INT TERM
    common=(--data "$LUMORA_FILES" --database "$database")
    "$LUMORA_SERVER" --role api --port "$LUMORA_PORT" "${common[@]}" & pids+=($!)
    sleep 1  # the first process creates the schema; the others find it
    "$LUMORA_SERVER" --role api --port $((LUMORA_PORT + 1)) "${common[@]}" & pids+=($!)
    "$LUMORA_SERVER" --role worker "${common[@]}" & pids+=($!)
    "$LUMORA_SERVER" --role worker "${common[@]}" & pids+=($!)
    echo "database: $database"
    echo "files:    $LUMORA_FILES"
    echo "API:      http://127.0.0.1:$LUMORA_PORT and http://127.0.0.1:$((LUMORA_PORT + 1)); Ctrl-C stops everything"
    wait
'
