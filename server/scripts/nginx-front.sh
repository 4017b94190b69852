#!/usr/bin/env bash
# Writes an nginx configuration into DIR that listens on 127.0.0.1:PORT in front of API processes on
# 127.0.0.1:API_PORT..., with its temporary folders in DIR. Start it with
#   nginx -p DIR -e DIR/error.log -c DIR/nginx.conf
# (it stays in the foreground; SIGTERM stops it).
#
#   nginx-front.sh DIR PORT API_PORT [API_PORT...]
set -euo pipefail
dir="${1:?usage: nginx-front.sh DIR PORT API_PORT [API_PORT...]}"
port="${2:?usage: nginx-front.sh DIR PORT API_PORT [API_PORT...]}"
shift 2
[ $# -gt 0 ] || { echo "nginx-front.sh: give at least one API port" >&2; exit 2; }
mkdir -p "$dir"

upstreams=""
for api in "$@"; do
    upstreams+="        server 127.0.0.1:$api max_fails=0;"$'\n'
done
# Run as root (a container), the workers would otherwise become "nobody" and could not write the body
# buffers in DIR.
user=""
if [ "$(id -u)" = 0 ]; then
    user="user root;"
fi

cat > "$dir/nginx.conf" <<EOF
$user
daemon off;
worker_processes auto;
pid $dir/nginx.pid;
error_log $dir/error.log warn;

events {
    worker_connections 16384;
}

http {
    access_log off;
    client_body_temp_path $dir/client-body;
    proxy_temp_path $dir/proxy;
    fastcgi_temp_path $dir/fastcgi;
    uwsgi_temp_path $dir/uwsgi;
    scgi_temp_path $dir/scgi;

    # Clients: headers within 10 s, each read of the body within 10 s, idle connections closed after
    # 15 s, at most 256 open connections per client address. Bodies: at most the largest an API process
    # accepts (a baby submission's two 10 MiB photos); each endpoint's own, smaller limit is kept there.
    client_header_timeout 10s;
    client_body_timeout 10s;
    send_timeout 10s;
    keepalive_timeout 15s;
    client_max_body_size 21m;
    client_header_buffer_size 4k;
    large_client_header_buffers 4 16k;
    limit_conn_zone \$binary_remote_addr zone=per_address:10m;
    limit_conn per_address 256;
    limit_conn_status 503;

    upstream lumora_api {
$upstreams        keepalive 64;
    }

    server {
        listen 127.0.0.1:$port reuseport backlog=4096;

        # Operators use an API process's own port on the machine.
        location /admin/ {
            return 404;
        }

        location / {
            proxy_pass http://lumora_api;
            proxy_http_version 1.1;
            proxy_set_header Connection "";
            # Answers build their addresses from the name the client used.
            proxy_set_header Host \$http_host;
            # The whole body is read here before an API process sees the request.
            proxy_request_buffering on;
            proxy_connect_timeout 5s;
            proxy_read_timeout 150s;
            proxy_next_upstream error timeout;
        }
    }
}
EOF
