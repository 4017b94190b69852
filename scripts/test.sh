#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test: first the normal build,
# then the tests again under AddressSanitizer and UndefinedBehaviorSanitizer, then the fuzz targets
# briefly (LUMORA_SKIP_FUZZ=1 leaves them out). The server's tests run on
# SQLite and again on a throwaway PostgreSQL cluster that ctest starts and stops for them
# (server/scripts/throwaway-postgres.sh), as does the server's fault trial.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
# Each phase's time, so a run shows where it went.
phase() { echo "test.sh: $1 at ${SECONDS} s"; }
bash scripts/bootstrap.sh
bash scripts/check-format.sh
export QT_QPA_PLATFORM=offscreen
phase "installs and format check done"

# The test builds leave out what costs compile time and adds nothing to a test run: debug information
# in the normal build, and in the sanitizer build all but line tables (for the reports) and -O2.
bash scripts/build.sh build -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS_RELEASE="-O2 -DNDEBUG"
phase "normal tree built"
(cd build && ctest --output-on-failure -j2 --timeout 300)
phase "normal tree tested"

# The programs the tests of tree $1 run: every file of the tree that a test's command names (read
# from the test files CMake wrote, since ctest names no program that is not built yet), by target name.
test_programs() {
    find "$1" -name CTestTestfile.cmake -exec grep -h '^add_test' {} + | grep -o '"[^"]*"' | tr -d '"' |
        grep -F "/$1/" | xargs -r -n1 basename | sort -u | tr '\n' ' '
}

if [ "${LUMORA_SKIP_SANITIZE:-0}" != "1" ]; then
    # The sanitizer tree builds only the programs its tests run (and what they need, such as the
    # reference server): no application, no benchmarks, no front end (it has no front-end tests).
    sanitize=(-DLUMORA_SANITIZE=ON -DLUMORA_BUILD_APP=OFF -DLUMORA_BUILD_BENCH=OFF
        -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG")
    LUMORA_BUILD_TARGETS=- bash scripts/build.sh build-asan "${sanitize[@]}"
    programs="$(test_programs build-asan)"
    echo "sanitizer tree: building $programs"
    LUMORA_BUILD_TARGETS="$programs" bash scripts/build.sh build-asan "${sanitize[@]}"
    phase "sanitizer tree built"
    (cd build-asan && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
        LSAN_OPTIONS="suppressions=$root/scripts/lsan.supp" \
        ctest --output-on-failure -j2 --timeout 300 -LE frontend)
    phase "sanitizer tree tested"
fi

# The fuzz targets (their own tree, build-fuzz): every seed corpus replayed, so a fixed fault that
# returns fails here, then a few seconds of fuzzing per target from a fixed seed, two at a time.
if [ "${LUMORA_SKIP_FUZZ:-0}" != "1" ]; then
    bash scripts/fuzz.sh --jobs 2 --seed "${LUMORA_FUZZ_SEED:-1}" "${LUMORA_FUZZ_SECONDS:-5}"
    phase "fuzz targets built and run"
fi
echo "all tests passed in ${SECONDS} s"
