#!/usr/bin/env bash
# Times our Blu-ray SUP to PAL SUB/IDX conversion against FFmpeg's PGS to DVD subtitle transcode of the same stream.
#
# Usage: tools/bench/vs-ffmpeg.sh [--runs N] [--captions N] [--program PATH] [--make-stream PATH] [--stream PATH]
#   --program      the pictavo++ to time (default: build/pictavo++, the Release program of ./run.sh)
#   --make-stream  the stream generator (default: build-bench/tools/bench/MakeStream, built when missing)
#   --stream       an existing Blu-ray SUP to use instead of a generated one
# The two programs run in turn, run after run, so that a change of machine load meets both alike.
set -euo pipefail

root="$(cd "$(dirname "$0")/../.." && pwd)"
runs=5
captions=1500
program="$root/build/pictavo++"
makeStream="$root/build-bench/tools/bench/MakeStream"
stream=""

while [ $# -gt 0 ]; do
    case "$1" in
        --runs) runs="$2"; shift 2 ;;
        --captions) captions="$2"; shift 2 ;;
        --program) program="$2"; shift 2 ;;
        --make-stream) makeStream="$2"; shift 2 ;;
        --stream) stream="$2"; shift 2 ;;
        -h|--help) sed -n '2,8p' "$0"; exit 0 ;;
        *) echo "vs-ffmpeg.sh: unknown argument '$1'" >&2; exit 1 ;;
    esac
done

for tool in ffmpeg /usr/bin/time; do
    if ! command -v "$tool" > /dev/null; then
        echo "vs-ffmpeg.sh: '$tool' is missing (Debian packages ffmpeg and time)" >&2
        exit 1
    fi
done

if [ ! -x "$program" ]; then
    echo "Building the Release program in $root/build ..." >&2
    if [ ! -f "$root/build/build.ninja" ]; then
        cmake -S "$root" -B "$root/build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DPICTAVO_TESTS=OFF > /dev/null
    fi
    cmake --build "$root/build" --target pictavo++ -j "$(nproc)" > /dev/null
    program="$root/build/pictavo++"
fi

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

if [ -z "$stream" ]; then
    if [ ! -x "$makeStream" ]; then
        echo "Building the stream generator in $root/build-bench ..." >&2
        if [ ! -f "$root/build-bench/build.ninja" ]; then
            cmake -S "$root" -B "$root/build-bench" -G Ninja -DCMAKE_BUILD_TYPE=Release -DPICTAVO_BENCH=ON \
                -DPICTAVO_TESTS=OFF > /dev/null
        fi
        cmake --build "$root/build-bench" --target MakeStream -j "$(nproc)" > /dev/null
        makeStream="$root/build-bench/tools/bench/MakeStream"
    fi
    stream="$work/feature.sup"
    echo "Making a stream of $captions captions at 1920x1080 ..."
    "$makeStream" "$captions" "$stream"
else
    stream="$(cd "$(dirname "$stream")" && pwd)/$(basename "$stream")"
fi
echo "Stream: $stream ($(stat -c %s "$stream") bytes)"
echo "pictavo++: $program"
echo "ffmpeg: $(command -v ffmpeg) ($(ffmpeg -version | head -n 1 | cut -d' ' -f3))"
echo

# One timed run: wall seconds (nanosecond clock) and peak resident kilobytes of the command.
# Both programs run inside $work: pictavo++ keeps its settings file in the current folder.
timeRun() {
    local label="$1"; shift
    local start end
    start=$(date +%s%N)
    if ! (cd "$work" && /usr/bin/time -f '%M' -o "$work/mem.txt" "$@" > "$work/$label.log" 2>&1); then
        echo "vs-ffmpeg.sh: the $label run failed:" >&2
        tail -n 20 "$work/$label.log" >&2
        exit 1
    fi
    end=$(date +%s%N)
    echo "$(( (end - start) / 1000 )) $(tail -n 1 "$work/mem.txt")" >> "$work/$label.times"
}

for run in $(seq 1 "$runs"); do
    timeRun pictavo "$program" --resolution pal -o "$work/out.idx" "$stream"
    timeRun ffmpeg ffmpeg -nostdin -y -loglevel error -i "$stream" -c:s dvdsub -s 1920x1080 -f matroska "$work/out.mks"
    echo "run $run: pictavo++ $(tail -n 1 "$work/pictavo.times" | awk '{printf "%.3f s", $1 / 1e6}')," \
         "ffmpeg $(tail -n 1 "$work/ffmpeg.times" | awk '{printf "%.3f s", $1 / 1e6}')"
done

median() {   # column $2 of file $1
    sort -n -k "$2,$2" "$1" | awk -v c="$2" '{ v[NR] = $c } END { if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}
maximum() {
    sort -n -k "$2,$2" "$1" | tail -n 1 | awk -v c="$2" '{ print $c }'
}

ourTime=$(median "$work/pictavo.times" 1)
ffTime=$(median "$work/ffmpeg.times" 1)
ourMem=$(maximum "$work/pictavo.times" 2)
ffMem=$(maximum "$work/ffmpeg.times" 2)
count=$(grep -c '^Decoding frame' "$work/pictavo.log" || true)

echo
awk -v o="$ourTime" -v f="$ffTime" -v om="$ourMem" -v fm="$ffMem" -v n="$count" -v r="$runs" 'BEGIN {
    printf "median of %d runs: pictavo++ %.3f s (%d captions, %.0f captions/s), ffmpeg %.3f s\n", r, o / 1e6, n, n / (o / 1e6), f / 1e6
    printf "time ratio pictavo++ / ffmpeg: %.2f\n", o / f
    printf "peak memory: pictavo++ %.1f MB, ffmpeg %.1f MB\n", om / 1024, fm / 1024
}'
