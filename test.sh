#!/usr/bin/env bash
# Installs the dependencies, builds the sanitizer test tree, runs every test, then runs each
# fuzz target for a bounded count. The last line gives the whole result ("test.sh: N passed, M
# failed", every fuzz target counted as one); the exit code is non-zero whenever M is not 0.
set -uo pipefail
cd "$(dirname "$0")"

passed=0
failed=0

finish() {
    echo "test.sh: $passed passed, $failed failed"
    if [ "$failed" -eq 0 ]; then
        exit 0
    fi
    exit 1
}

# A stage that could not run counts as one failure; what it printed is kept in its log.
stage_failed() {
    echo "test.sh: $1 failed (log: $2)" >&2
    tail -n 40 "$2" >&2
    failed=$((failed + 1))
}

if ! ./scripts/install-deps.sh; then
    echo "test.sh: installing the dependencies failed" >&2
    failed=$((failed + 1))
    finish
fi

jobs=$(nproc)
export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

# ---- unit, window, command-line and interop tests ----
mkdir -p build-test
if cmake -S . -B build-test -G Ninja -DCMAKE_BUILD_TYPE=Debug -DPICTAVO_SANITIZE=ON -DPICTAVO_TESTS=ON > /dev/null \
   && cmake --build build-test -j "$jobs"; then
    ctest_log=build-test/ctest.log
    (cd build-test && ctest --output-on-failure -j "$jobs") 2>&1 | tee "$ctest_log"
    summary=$(grep -E '^[0-9]+% tests passed, [0-9]+ tests? failed out of [0-9]+' "$ctest_log" | tail -n 1)
    if [ -n "$summary" ]; then
        ctest_failed=$(sed -E 's/.* ([0-9]+) tests? failed out of ([0-9]+).*/\1/' <<<"$summary")
        ctest_total=$(sed -E 's/.* failed out of ([0-9]+).*/\1/' <<<"$summary")
        passed=$((passed + ctest_total - ctest_failed))
        failed=$((failed + ctest_failed))
    else
        stage_failed "ctest (no summary)" "$ctest_log"
    fi
else
    echo "test.sh: building the test tree failed" >&2
    failed=$((failed + 1))
fi

# ---- fuzz targets: built quietly, their build output in a log ----
# The fuzz stage is part of every run: a missing runner is a broken checkout, not a stage to skip.
if [ ! -x tests/fuzz/run-fuzzers.sh ]; then
    echo "test.sh: tests/fuzz/run-fuzzers.sh is missing or not executable" >&2
    failed=$((failed + 1))
    finish
fi
mkdir -p build-fuzz
fuzz_build_log=build-fuzz/fuzz-build.log
echo "test.sh: building the fuzz targets (log: $fuzz_build_log)"
if ! { cmake -S . -B build-fuzz -G Ninja -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
             -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPICTAVO_FUZZ=ON -DPICTAVO_TESTS=OFF \
       && cmake --build build-fuzz -j "$jobs"; } > "$fuzz_build_log" 2>&1; then
    stage_failed "building the fuzz targets" "$fuzz_build_log"
    finish
fi
fuzz_log=build-fuzz/fuzz-run.log
tests/fuzz/run-fuzzers.sh build-fuzz 2>&1 | tee "$fuzz_log"
fuzz_status=${PIPESTATUS[0]}
fuzz_passed=$(grep -cE '^fuzz [A-Za-z0-9]+: ok ' "$fuzz_log")
fuzz_failed=$(grep -cE '^fuzz [A-Za-z0-9]+: (FINDING|EXECUTED NO INPUTS)' "$fuzz_log")
passed=$((passed + fuzz_passed))
failed=$((failed + fuzz_failed))
# A runner that failed before any target reported (a missing target, failed seeds) is a failure too.
if [ "$fuzz_status" -ne 0 ] && [ "$fuzz_failed" -eq 0 ]; then
    failed=$((failed + 1))
fi

finish
