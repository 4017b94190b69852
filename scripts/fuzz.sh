#!/usr/bin/env bash
# Builds the fuzz targets (the build-fuzz tree: clang, libFuzzer, AddressSanitizer, UndefinedBehavior-
# Sanitizer, LeakSanitizer) and runs each for SECONDS (default 60) from its seed corpus.
#
#   bash scripts/fuzz.sh [--jobs N] [SECONDS] [TARGET...]
#
# Every seed of the target's corpus runs first (so a fixed fault that returns fails at once), then the
# fuzzer mutates for SECONDS. The corpus is copied to a scratch folder: the repository is not changed
# (new inputs worth keeping are added by hand, or with fuzz/make-corpus.sh). Limits per target (memory,
# time per input, input length, dictionary) come from fuzz/targets.conf; going over one is a fault.
#
# Prints per target its executions, executions per second and coverage (edges "cov", features "ft");
# a reproducer of any fault is saved under build-fuzz/crashes/<target>/ and the log beside it. Exits
# non-zero when any target found a crash, leak, timeout or out-of-memory (or did not build).
# --jobs N (or LUMORA_FUZZ_JOBS) runs N targets at once; each is single-threaded. With LUMORA_FUZZ_WORK
# set to a folder, each target's corpus is kept there and grows from one run to the next (long
# campaigns); the seeds are copied in each time. --seed N (or LUMORA_FUZZ_SEED) fixes the fuzzers'
# random seed, so two runs try the same mutations in the same order (the tests' short run uses 1).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"

jobs="${LUMORA_FUZZ_JOBS:-1}"
seed="${LUMORA_FUZZ_SEED:-}"
seconds=60
targets=()
while [ $# -gt 0 ]; do
    case "$1" in
        --jobs) jobs="$2"; shift 2 ;;
        --jobs=*) jobs="${1#--jobs=}"; shift ;;
        --seed) seed="$2"; shift 2 ;;
        --seed=*) seed="${1#--seed=}"; shift ;;
        -h|--help) sed -n '2,18p' "$0"; exit 0 ;;
        *)
            if [[ "$1" =~ ^[0-9]+$ ]] && [ -z "${seconds_set:-}" ]; then
                seconds="$1"; seconds_set=1
            else
                targets+=("$1")
            fi
            shift ;;
    esac
done

conf="$root/fuzz/targets.conf"
if [ ${#targets[@]} -eq 0 ]; then
    mapfile -t targets < <(grep -v '^\s*#' "$conf" | awk 'NF { print $1 }')
fi

tree="$root/build-fuzz"
build_targets=""
for t in "${targets[@]}"; do
    grep -qE "^$t\s" "$conf" || { echo "fuzz.sh: no target \"$t\" in fuzz/targets.conf" >&2; exit 2; }
    build_targets+="fuzz_$t "
done
bash scripts/bootstrap.sh  # clang and its fuzzer runtime among the rest
mkdir -p "$tree"
echo "fuzz: building ${build_targets}in $tree"
LUMORA_BUILD_TARGETS="$build_targets" nice -n 10 bash scripts/build.sh "$tree" -DLUMORA_FUZZ=ON \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1" > "$tree/fuzz-build.log" 2>&1 ||
    { tail -40 "$tree/fuzz-build.log"; echo "fuzz: build failed (log: $tree/fuzz-build.log)" >&2; exit 1; }

scratch="$(mktemp -d "${TMPDIR:-/tmp}/lumora-fuzz.XXXXXX")"
trap 'rm -rf "$scratch"' EXIT

export ASAN_OPTIONS="detect_leaks=1:detect_stack_use_after_return=0:handle_abort=1:symbolize=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export LSAN_OPTIONS="suppressions=$root/scripts/lsan.supp:print_suppressions=0"

# run_target NAME: fuzzes one target; writes its result line to $scratch/NAME.result.
run_target() {
    local t="$1" rss malloc timeout maxlen dict
    read -r _ rss malloc timeout maxlen dict < <(grep -E "^$t\s" "$conf")
    local work="${LUMORA_FUZZ_WORK:-$scratch}/$t" crashes="$tree/crashes/$t"
    mkdir -p "$work/corpus" "$crashes"
    if [ -d "$root/fuzz/corpus/$t" ]; then
        cp -r "$root/fuzz/corpus/$t/." "$work/corpus/"
    fi
    local args=(-max_total_time="$seconds" -print_final_stats=1 -rss_limit_mb="$rss"
        -malloc_limit_mb="$malloc" -timeout="$timeout" -max_len="$maxlen"
        -artifact_prefix="$crashes/" -close_fd_mask=1)
    if [ -n "$seed" ]; then
        args+=(-seed="$seed")
    fi
    if [ "$dict" != "-" ]; then
        args+=(-dict="$root/fuzz/dict/$dict.dict")
    fi
    local status=0
    (cd "$work" && nice -n 10 "$tree/fuzz/fuzz_$t" "${args[@]}" "$work/corpus") > "$work/log" 2>&1 || status=$?
    local runs rate cov ft
    runs="$(awk '/^stat::number_of_executed_units:/ { print $2 }' "$work/log" | tail -1)"
    rate="$(awk '/^stat::average_exec_per_sec:/ { print $2 }' "$work/log" | tail -1)"
    cov="$(grep -oE 'cov: [0-9]+' "$work/log" | awk '{ print $2 }' | tail -1 || true)"
    ft="$(grep -oE 'ft: [0-9]+' "$work/log" | awk '{ print $2 }' | tail -1 || true)"
    local verdict="ok"
    if [ "$status" -ne 0 ]; then
        verdict="FAULT(exit $status)"
        if grep -q "libFuzzer: timeout" "$work/log"; then verdict="FAULT(timeout)"
        elif grep -qE "libFuzzer: out-of-memory|malloc\(.*\) exceeds" "$work/log"; then verdict="FAULT(oom)"
        elif grep -q "LeakSanitizer" "$work/log"; then verdict="FAULT(leak)"
        elif grep -qE "ERROR: (AddressSanitizer|libFuzzer)|runtime error" "$work/log"; then verdict="FAULT(crash)"
        fi
        cp "$work/log" "$crashes/log.txt"
    fi
    printf '%-20s %-16s runs %-10s exec/s %-7s cov %-6s ft %-7s\n' "$t" "$verdict" "${runs:-?}" \
        "${rate:-?}" "${cov:-?}" "${ft:-?}" > "$scratch/$t.result"
    [ "$status" -eq 0 ]
}

echo "fuzz: ${#targets[@]} targets, $seconds s each, $jobs at a time"
failed=0
running=0
for t in "${targets[@]}"; do
    run_target "$t" &
    running=$((running + 1))
    if [ "$running" -ge "$jobs" ]; then
        wait -n || failed=1
        running=$((running - 1))
    fi
done
while [ "$running" -gt 0 ]; do
    wait -n || failed=1
    running=$((running - 1))
done

for t in "${targets[@]}"; do
    cat "$scratch/$t.result" 2>/dev/null || printf '%-20s %s\n' "$t" "FAULT(no result)"
done
if [ "$failed" -ne 0 ] || grep -q FAULT "$scratch"/*.result 2>/dev/null; then
    echo "fuzz: faults found; reproducers and logs under $tree/crashes/" >&2
    for t in "${targets[@]}"; do
        if grep -q FAULT "$scratch/$t.result" 2>/dev/null; then
            echo "--- $t"
            grep -E "ERROR:|SUMMARY:|runtime error|Test unit written" "$tree/crashes/$t/log.txt" | head -8
            # The first frames of the fault's stack outside the fuzzer and the sanitizers' runtime.
            grep -E '^ +#[0-9]+ ' "$tree/crashes/$t/log.txt" |
                grep -vE 'fuzzer::|__sanitizer|__asan|__ubsan|__lsan|operator new|in malloc|in calloc|in realloc' |
                head -8 || true
        fi
    done
    exit 1
fi
echo "fuzz: no faults"
