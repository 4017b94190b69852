#!/usr/bin/env bash
# Configures and builds one build tree: scripts/build.sh <dir> [extra cmake args...]
# With LUMORA_BUILD_TARGETS set (names separated by spaces), only those targets (and what they need)
# are built; with it set to "-", the tree is only configured.
# When ccache is installed, compilations go through it: a second build of the same sources on this
# machine (another clone, a clean CI run) takes its objects from the cache.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
dir="$1"; shift
launcher=()
if command -v ccache > /dev/null; then
    launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
    # Objects are shared between clones in different folders, and precompiled headers are cacheable.
    export CCACHE_BASEDIR="$root" CCACHE_NOHASHDIR=1
    export CCACHE_SLOPPINESS="pch_defines,time_macros,include_file_mtime,include_file_ctime"
    export CCACHE_MAXSIZE="${CCACHE_MAXSIZE:-8G}"
fi
cmake -S "$root" -B "$dir" -G Ninja "${launcher[@]}" "$@" > /dev/null
targets=()
if [ "${LUMORA_BUILD_TARGETS:-}" = "-" ]; then
    exit 0
elif [ -n "${LUMORA_BUILD_TARGETS:-}" ]; then
    read -r -a names <<< "$LUMORA_BUILD_TARGETS"
    targets=(--target "${names[@]}")
fi
cmake --build "$dir" "${targets[@]}" -- -j"$(nproc)"
