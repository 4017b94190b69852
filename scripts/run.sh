#!/usr/bin/env bash
# Installs what is missing, builds the application and the reference server, starts the server on
# 127.0.0.1:18080 (data in ~/.local/share/lumora/server) unless something already answers there, and
# runs the application; extra arguments go to the application. The server stops when the application
# exits. Without a display the application renders its first screen offscreen and exits.
# LUMORA_BUILD_DIR chooses another build tree (default: build).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
bash scripts/bootstrap.sh

build="${LUMORA_BUILD_DIR:-$root/build}"
cmake -S "$root" -B "$build" -G Ninja > /dev/null
cmake --build "$build" --target lumora lumora-server -- -j"$(nproc)"

host=127.0.0.1
port=18080
server_pid=""
stop_server() {
    if [ -n "$server_pid" ]; then
        kill "$server_pid" 2> /dev/null || true
        wait "$server_pid" 2> /dev/null || true
    fi
}
trap stop_server EXIT

answers() { curl -s -o /dev/null --max-time 2 "http://$host:$port/"; }

if answers; then
    echo "run: a server already answers on $host:$port; using it"
elif [ -x "$build/server/lumora-server" ]; then
    data="${XDG_DATA_HOME:-$HOME/.local/share}/lumora/server"
    mkdir -p "$data"
    "$build/server/lumora-server" --host "$host" --port "$port" --data "$data" >> "$data/server.log" 2>&1 &
    server_pid=$!
    for _ in $(seq 1 100); do
        if answers; then break; fi
        if ! kill -0 "$server_pid" 2> /dev/null; then
            echo "run: the reference server did not start (see $data/server.log)" >&2
            server_pid=""
            break
        fi
        sleep 0.1
    done
    if [ -n "$server_pid" ]; then
        echo "run: reference server on $host:$port (data in $data)"
    fi
else
    echo "run: no reference server built; the application starts without it" >&2
fi

status=0
"$build/app/lumora" "$@" || status=$?
exit "$status"
