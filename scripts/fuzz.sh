#!/usr/bin/env bash
# The long fuzzing campaign (after scripts/setup.sh has installed the build's packages): builds the libFuzzer harnesses with clang, AddressSanitizer and
# UndefinedBehaviorSanitizer in their own build folder and runs each for a number of inputs,
# starting from the seed corpus in tests/fuzz/corpus/<harness>/. New inputs the fuzzer finds
# worth keeping go to a scratch corpus beside the build, not into the repository; a crash leaves
# its input as crash-* in the build folder (add it to the seed corpus once fixed).
#
#   scripts/fuzz.sh [HARNESS...]        all harnesses when none is named
#   RUNS=10000000 MAX_TIME=0 MAX_LEN=1024 NICE=10 BUILD_DIR=build-fuzz scripts/fuzz.sh frame_parser
# MAX_TIME (seconds per harness, 0: no limit) ends a harness early on a busy machine; the log says
# how many inputs it ran.
set -euo pipefail
cd "$(dirname "$0")/.."

runs=${RUNS:-10000000}
build_dir=${BUILD_DIR:-build-fuzz}
nice_level=${NICE:-10}
max_time=${MAX_TIME:-0}
# Longer than any frame sequence the parsers need to meet; longer inputs only slow the search.
max_len=${MAX_LEN:-1024}

if ! command -v clang++ >/dev/null || ! ls /usr/lib/llvm-*/lib/clang/*/lib/linux/libclang_rt.fuzzer-x86_64.a >/dev/null 2>&1; then
    sudo=""
    [ "$(id -u)" -eq 0 ] || sudo="sudo"
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y clang libclang-rt-14-dev
fi

CC=clang CXX=clang++ cmake -S . -B "$build_dir" -DTALVIX_SANITIZER="address;undefined" -DTALVIX_FUZZ=ON \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null

harnesses=("$@")
if [ ${#harnesses[@]} -eq 0 ]; then
    for f in tests/fuzz/fuzz_*.cpp; do
        n=$(basename "$f" .cpp)
        harnesses+=("${n#fuzz_}")
    done
fi

for h in "${harnesses[@]}"; do
    cmake --build "$build_dir" -j"$(nproc)" --target "fuzz_$h"
done

status=0
for h in "${harnesses[@]}"; do
    scratch="$build_dir/fuzz-corpus/$h"
    mkdir -p "$scratch"
    echo "== $h: $runs inputs"
    start=$(date +%s)
    # A harness may bring the words of its input format.
    dict=()
    [ -f "tests/fuzz/$h.dict" ] && dict=(-dict="$PWD/tests/fuzz/$h.dict")
    # No allocation stacks kept: Qt's frames have no frame pointers, so every stack unwound through
    # them looks new and the store of stacks grows until the harness crawls. A finding is replayed
    # with the default options for its full report.
    if (cd "$build_dir" && ASAN_OPTIONS=detect_leaks=0:abort_on_error=1:malloc_context_size=0:quarantine_size_mb=64 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
        nice -n "$nice_level" "tests/fuzz/fuzz_$h" -runs="$runs" -max_total_time="$max_time" \
            -max_len="$max_len" -print_final_stats=1 "${dict[@]}" \
            "fuzz-corpus/$h" "$OLDPWD/tests/fuzz/corpus/$h") > "$build_dir/fuzz-$h.log" 2>&1; then
        echo "   no finding ($(( $(date +%s) - start )) s)"
    else
        echo "   FINDING: see $build_dir/fuzz-$h.log"
        status=1
    fi
    grep -E "^stat::number_of_executed_units|^Done [0-9]+ runs|^stat::average_exec_per_sec" "$build_dir/fuzz-$h.log" || true
done
exit $status
