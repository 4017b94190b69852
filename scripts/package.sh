#!/usr/bin/env bash
# Builds the Debian packages and checks them with lintian:
#   bash scripts/package.sh [OUT_DIR]      # default: packages/
# lumora (the application, its desktop entry, icons and AppStream metadata) and lumora-server (the
# reference server as the systemd service lumora-server). Install them with
#   sudo apt install ./packages/lumora_*.deb ./packages/lumora-server_*.deb
# lintian's errors fail the script; its warnings are printed. LUMORA_BUILD_DIR chooses the build tree
# (default: build; it keeps the tree's settings, as scripts/run.sh does).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
bash scripts/bootstrap.sh

build="${LUMORA_BUILD_DIR:-$root/build}"
out="$(realpath -m "${1:-$root/packages}")"
mkdir -p "$out"
cmake -S "$root" -B "$build" -G Ninja > /dev/null
cmake --build "$build" --target lumora lumora-server lumora_package_docs -- -j"$(nproc)"
rm -f "$out"/lumora_*.deb "$out"/lumora-server_*.deb
(cd "$build" && cpack -G DEB -B "$out/cpack" > "$out/cpack.log") || { cat "$out/cpack.log"; exit 1; }
mv "$out"/cpack/*.deb "$out"/
rm -rf "$out/cpack"

status=0
for deb in "$out"/lumora_*.deb "$out"/lumora-server_*.deb; do
    echo "$(basename "$deb"): $(dpkg-deb -f "$deb" Depends)"
    # Errors fail; warnings and notes are shown. The packages are built by CPack, not from a Debian source
    # package, which lintian can only notice (no source to check).
    if ! lintian --fail-on error "$deb"; then
        status=1
    fi
done
[ "$status" -eq 0 ] || { echo "package: lintian found errors"; exit 1; }
echo "packages in $out:"
ls "$out"/*.deb
