#!/usr/bin/env bash
# Renders the application's screens offscreen and saves a picture of each in one folder
# (default: screenshots/). The pictures come from the front-end tests, which fail on any QML warning.
# LUMORA_BUILD_DIR chooses another build tree (default: build).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
bash scripts/bootstrap.sh

build="${LUMORA_BUILD_DIR:-$root/build}"
out="$(realpath -m "${1:-$root/screenshots}")"
mkdir -p "$out"
cmake -S "$root" -B "$build" -G Ninja > /dev/null
cmake --build "$build" --target frontend_tests -- -j"$(nproc)"
QT_QPA_PLATFORM=offscreen LUMORA_SCREENSHOT_DIR="$out" "$build/tests/frontend/frontend_tests"
echo "screenshots: $(ls "$out" | wc -l) pictures in $out"
ls "$out"
