#!/usr/bin/env bash
# Shows the whole product working without a display: builds, starts the reference server, and drives
# the real application offscreen with mouse clicks and keys at the controls' positions through the
# first-run guide, one creation of each kind (catalogue template, guide, photo slots, Continue,
# progress, result, Download), the Board (a result opened, a task deleted) and the More tab, saving
# a picture of every screen into OUT_DIR (default: tour/) and one of the window on a 1366x768 screen.
# It uses a throwaway data folder and a Pictures folder with two sample photos, so nothing of yours
# is touched. Exits 0 only when all of it worked.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
out="$(realpath -m "${1:-$root/tour}")"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
bash "$root/scripts/bootstrap.sh"
mkdir -p "$work/Pictures"
convert -size 900x1200 -seed 7 plasma:tomato-steelblue "$work/Pictures/person-1.jpg"
convert -size 900x1200 -seed 11 plasma:gold-seagreen "$work/Pictures/person-2.jpg"
export QT_QPA_PLATFORM="${QT_QPA_PLATFORM:-offscreen}"
XDG_PICTURES_DIR="$work/Pictures" bash "$root/scripts/run.sh" --tour "$out" \
    --data-dir "$work/data" --keychain-dir "$work/keychain"
echo "tour: saved pictures of the creations are in $work/Pictures (removed on exit); screens in $out"
