#!/usr/bin/env bash
# Installs the dependencies, builds the sanitizer test tree, runs every test, then runs each
# fuzz target for a bounded count.
set -euo pipefail
cd "$(dirname "$0")"

./scripts/install-deps.sh

jobs=$(nproc)
export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

cmake -S . -B build-test -G Ninja -DCMAKE_BUILD_TYPE=Debug -DPICTAVO_SANITIZE=ON -DPICTAVO_TESTS=ON > /dev/null
cmake --build build-test -j "$jobs"
(cd build-test && ctest --output-on-failure -j "$jobs")

# The fuzz stage is part of every run: a missing runner is a broken checkout, not a stage to skip.
if [ ! -x tests/fuzz/run-fuzzers.sh ]; then
    echo "test.sh: tests/fuzz/run-fuzzers.sh is missing or not executable" >&2
    exit 1
fi
cmake -S . -B build-fuzz -G Ninja -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
      -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPICTAVO_FUZZ=ON -DPICTAVO_TESTS=OFF > /dev/null
cmake --build build-fuzz -j "$jobs"
tests/fuzz/run-fuzzers.sh build-fuzz
