#!/usr/bin/env bash
# Runs every fuzz target of a PICTAVO_FUZZ build for a bounded time, in parallel; non-zero on any finding.
# Usage: tests/fuzz/run-fuzzers.sh BUILD_DIR [RUNS] [SECONDS]
#   RUNS     inputs per target (default 20000); SECONDS per target at most (default 50).
# Builds nothing. Seeds, corpus additions, artifacts, logs and the targets' home all stay under BUILD_DIR.
set -u

if [ $# -lt 1 ]; then
    echo "usage: $0 BUILD_DIR [RUNS] [SECONDS]" >&2
    exit 2
fi
build=$(cd "$1" 2>/dev/null && pwd) || { echo "run-fuzzers: no build folder $1" >&2; exit 2; }
runs=${2:-20000}
seconds=${3:-50}
bin="$build/tests/fuzz"

# Target name, the longest input it is given (room for a few captions) and the seconds one input
# may take before it counts as a hang. A conversion may scale a caption up to a full HD screen,
# which takes seconds under the sanitizers.
targets=(
    "SupBDFuzzer 400000 10"
    "SupHDFuzzer 65536 10"
    "SupXMLFuzzer 16384 10"
    "SubDVDFuzzer 200000 10"
    "SubDVDIdxFuzzer 16384 10"
    "SupDVDFuzzer 150000 10"
    "SupDVDIfoFuzzer 16384 10"
    "ConversionFuzzer 65536 30"
)

for entry in "${targets[@]}"; do
    name=${entry%% *}
    if [ ! -x "$bin/$name" ]; then
        echo "run-fuzzers: $bin/$name missing; build with -DPICTAVO_FUZZ=ON first" >&2
        exit 2
    fi
done
if [ ! -x "$bin/FuzzSeeds" ]; then
    echo "run-fuzzers: $bin/FuzzSeeds missing" >&2
    exit 2
fi

# The targets and the seed writer keep out of the user's settings and caches: a home of their own.
home="$build/fuzz-home"
rm -rf "$home"
mkdir -p "$home"
export HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_CACHE_HOME="$home/.cache" \
       XDG_DATA_HOME="$home/.local/share" XDG_STATE_HOME="$home/.local/state"

seeds="$build/fuzz-seeds"
corpus="$build/fuzz-corpus"
artifacts="$build/fuzz-artifacts"
logs="$build/fuzz-logs"
rm -rf "$seeds" "$logs"
mkdir -p "$seeds" "$corpus" "$artifacts" "$logs"
if ! "$bin/FuzzSeeds" "$seeds" >"$logs/FuzzSeeds.log" 2>&1; then
    echo "run-fuzzers: FuzzSeeds failed:" >&2
    cat "$logs/FuzzSeeds.log" >&2
    exit 1
fi

# Leaks count as findings too: the readers free everything an input made.
# Offscreen, like the tests: nothing here needs a display.
export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"

pids=()
names=()
for entry in "${targets[@]}"; do
    read -r name maxlen timeout <<<"$entry"
    mkdir -p "$corpus/$name"
    # New corpus entries go to the first folder (under BUILD_DIR); the seeds are only read.
    (cd "$artifacts" && exec "$bin/$name" "$corpus/$name" "$seeds/$name" \
        -runs="$runs" -max_total_time="$seconds" -max_len="$maxlen" \
        -timeout="$timeout" -rss_limit_mb=2048 -malloc_limit_mb=2048 -detect_leaks=1 \
        -artifact_prefix="$artifacts/$name-" -print_final_stats=1) >"$logs/$name.log" 2>&1 &
    pids+=($!)
    names+=("$name")
done

failed=0
for i in "${!pids[@]}"; do
    name=${names[$i]}
    if wait "${pids[$i]}"; then
        stats=$(grep -E '^stat::number_of_executed_units' "$logs/$name.log" | awk '{print $2}')
        # A target that ran no input proves nothing: missing seeds or a broken start count as failure.
        if [ -z "$stats" ] || [ "$stats" -eq 0 ]; then
            failed=1
            echo "fuzz $name: EXECUTED NO INPUTS (log: $logs/$name.log)" >&2
            tail -n 5 "$logs/$name.log" >&2
        else
            echo "fuzz $name: ok ($stats inputs)"
        fi
    else
        failed=1
        echo "fuzz $name: FINDING (log: $logs/$name.log)" >&2
        grep -E '(==[0-9]+==ERROR|SUMMARY|runtime error|Test unit written|ALARM|out-of-memory|deadly signal)' \
            "$logs/$name.log" | head -n 8 >&2
    fi
done
if [ "$failed" -ne 0 ]; then
    echo "run-fuzzers: findings; reproduce with: BUILD_DIR/tests/fuzz/TARGET ARTIFACT (PICTAVO_FUZZ_LOG=1 shows the log)" >&2
fi
exit "$failed"
