#!/usr/bin/env bash
# The packages as a user gets them: builds lumora and lumora-server (scripts/package.sh, lintian
# included), unpacks both into a throwaway root (dpkg -x), validates the desktop entry and the AppStream
# metadata they install, and runs the installed programs there: the server to its first answer (the
# catalogue, in French) and the application offscreen to a picture of its first screen. Where it may
# (as root), the source tree is hidden behind an empty folder meanwhile, so that nothing is read from it.
#   tests/package/installed-packages.sh BUILD_DIR
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
build="$(realpath "$1")"
work="$(mktemp -d /tmp/lumora-package-test.XXXXXX)"
server_pid=""
cleanup() {
    # The server runs as a child of the background shell whose pid $! gave: stop both.
    if [ -n "$server_pid" ]; then
        pkill -TERM -P "$server_pid" 2> /dev/null || true
        kill "$server_pid" 2> /dev/null || true
        wait "$server_pid" 2> /dev/null || true
    fi
    rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAILED: $*"; exit 1; }

LUMORA_BUILD_DIR="$build" bash "$root/scripts/package.sh" "$work/debs"
install_root="$work/root"
for deb in "$work"/debs/lumora_*.deb "$work"/debs/lumora-server_*.deb; do
    dpkg -x "$deb" "$install_root"
done
usr="$install_root/usr"

# What the desktop sees.
desktop-file-validate "$usr/share/applications/com.lumora.Lumora.desktop"
# The screenshots are addresses on the project's site: checked offline.
appstreamcli validate --no-net "$usr/share/metainfo/com.lumora.Lumora.metainfo.xml"
for size in 16 24 32 48 64 128 256 512; do
    [ -f "$usr/share/icons/hicolor/${size}x${size}/apps/com.lumora.Lumora.png" ] || fail "no ${size}px icon"
done
[ -f "$install_root/etc/default/lumora-server" ] || fail "no /etc/default/lumora-server"
[ -f "$usr/lib/systemd/system/lumora-server.service" ] || fail "no systemd unit"

# Runs "$@" with the source tree hidden when this user may make a mount namespace.
hidden_source() {
    if [ "$(id -u)" -eq 0 ] && unshare -m true 2> /dev/null; then
        unshare -m --propagation private sh -c 'mount -t tmpfs -o ro none "$0" && exec "$@"' "$root" "$@"
    else
        "$@"
    fi
}

# The installed server, to its first answer.
mkdir -p "$work/server"
hidden_source "$usr/bin/lumora-server" --port 0 --data "$work/server" --stage-seconds 1 > "$work/server.log" 2>&1 &
server_pid=$!
port=""
for _ in $(seq 100); do
    port=$(sed -n 's/^listening on [0-9.]*:\([0-9]*\).*/\1/p' "$work/server.log" | head -1)
    [ -n "$port" ] && break
    sleep 0.1
done
[ -n "$port" ] || fail "the installed server did not start: $(cat "$work/server.log")"
answer=$(curl -sf "http://127.0.0.1:$port/interaiimg/api/homepage/img/tags?length=198&lang=fr")
echo "$answer" | grep -q '"code":0' || fail "the installed server's catalogue: $answer"
echo "$answer" | grep -q 'Transformez votre selfie en autocollants' || fail "no French titles: $answer"
echo "installed server: answered on port $port"

# The installed application, offscreen, to its first screen (a fresh installation: the guide).
mkdir -p "$work/home"
picture="$work/first-screen.png"
HOME="$work/home" QT_QPA_PLATFORM=offscreen hidden_source "$usr/bin/lumora" --data-dir "$work/data" \
    --keychain-dir "$work/keychain" --screenshot "$picture" > "$work/app.log" 2>&1 ||
    fail "the installed application: $(tail -20 "$work/app.log")"
[ -s "$picture" ] || fail "no picture of the first screen"
if grep -E "QML|qrc:|\.qml:[0-9]+" "$work/app.log"; then
    fail "the installed application's views reported problems"
fi
size=$(python3 -c 'import struct,sys; d=open(sys.argv[1],"rb").read(24); print(*struct.unpack(">II", d[16:24]))' "$picture")
[ "$size" = "390 844" ] || fail "the first screen's picture is $size"
if [ -n "${LUMORA_INSTALLED_SCREENSHOT:-}" ]; then cp "$picture" "$LUMORA_INSTALLED_SCREENSHOT"; fi
echo "installed application: first screen rendered ($size)"
