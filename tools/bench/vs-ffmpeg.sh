#!/usr/bin/env bash
# Times our Blu-ray SUP to SUB/IDX conversion, at PAL and at the source's own size, against FFmpeg's PGS to
# DVD subtitle transcode of the same stream, on a feature-length stream and on the same stream five times over.
#
# Usage: tools/bench/vs-ffmpeg.sh [--runs N] [--captions N] [--fold N] [--program PATH] [--make-stream PATH]
#                                 [--stream PATH] [--folded-stream PATH]
#   --runs           timed runs of each command (default 5), after one untimed run of each
#   --captions       captions of the generated stream (default 1500)
#   --fold           how many times over the long stream holds the captions (default 5)
#   --program        the pictavo++ to time (default: build/pictavo++, the Release program of ./run.sh)
#   --make-stream    the stream generator (default: build-bench/tools/bench/MakeStream, built when missing)
#   --stream         an existing Blu-ray SUP to use instead of the generated stream
#   --folded-stream  an existing Blu-ray SUP to use instead of the generated long one
# The two programs run in turn, run after run, so that a change of machine load meets both alike; the
# times are medians, the memory the largest peak resident size of any run.
set -euo pipefail

root="$(cd "$(dirname "$0")/../.." && pwd)"
source "$root/tools/bench/bench-common.sh"
runs=5
captions=1500
fold=5
program="$root/build/pictavo++"
makeStream="$root/build-bench/tools/bench/MakeStream"
stream=""
folded=""

while [ $# -gt 0 ]; do
    case "$1" in
        --runs) runs="$2"; shift 2 ;;
        --captions) captions="$2"; shift 2 ;;
        --fold) fold="$2"; shift 2 ;;
        --program) program="$2"; shift 2 ;;
        --make-stream) makeStream="$2"; shift 2 ;;
        --stream) stream="$2"; shift 2 ;;
        --folded-stream) folded="$2"; shift 2 ;;
        -h|--help) sed -n '2,15p' "$0"; exit 0 ;;
        *) echo "vs-ffmpeg.sh: unknown argument '$1'" >&2; exit 1 ;;
    esac
done

for tool in ffmpeg /usr/bin/time; do
    if ! command -v "$tool" > /dev/null; then
        echo "vs-ffmpeg.sh: '$tool' is missing (Debian packages ffmpeg and time)" >&2
        exit 1
    fi
done

if [ -x "$program" ]; then
    program="$(cd "$(dirname "$program")" && pwd)/$(basename "$program")"
else
    echo "Building the Release program in $root/build ..." >&2
    if [ ! -f "$root/build/build.ninja" ]; then
        cmake -S "$root" -B "$root/build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DPICTAVO_TESTS=OFF > /dev/null
    fi
    cmake --build "$root/build" --target pictavo++ -j "$(nproc)" > /dev/null
    program="$root/build/pictavo++"
fi

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT


if [ -z "$stream" ] || [ -z "$folded" ]; then
    makeStream="$(makeStreamProgram "$makeStream" "$root")"
fi
if [ -z "$stream" ]; then
    stream="$work/feature.sup"
    echo "Making a stream of $captions captions at 1920x1080 ..."
    "$makeStream" "$captions" "$stream"
else
    stream="$(absolute "$stream")"
fi
if [ -z "$folded" ]; then
    folded="$work/feature-x$fold.sup"
    echo "Making the same captions $fold times over ..."
    "$makeStream" "$captions" "$folded" 1 "$fold"
else
    folded="$(absolute "$folded")"
fi
echo "Streams: $stream ($(stat -c %s "$stream") bytes), $folded ($(stat -c %s "$folded") bytes)"
echo "pictavo++: $program"
echo "ffmpeg: $(command -v ffmpeg) ($(ffmpeg -version | head -n 1 | cut -d' ' -f3))"
echo "machine: $(nproc) cores, load average $(cut -d' ' -f1-3 /proc/loadavg) at the start"
echo

# One run: wall microseconds (nanosecond clock) and peak resident kilobytes, appended to $work/$label.times.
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

median() {   # column $2 of file $1
    sort -n -k "$2,$2" "$1" | awk -v c="$2" '{ v[NR] = $c } END { if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}
maximum() {
    sort -n -k "$2,$2" "$1" | tail -n 1 | awk -v c="$2" '{ print $c }'
}

# measure NAME STREAM RESOLUTION: interleaved runs; leaves "time memory ffmpegTime ffmpegMemory captions" in $work/NAME.result
measure() {
    local name="$1" source="$2" resolution="$3"
    rm -f "$work/$name-pictavo.times" "$work/$name-ffmpeg.times"
    for run in $(seq 0 "$runs"); do
        timeRun "$name-pictavo" "$program" --resolution "$resolution" -o "$work/out.idx" "$source"
        timeRun "$name-ffmpeg" ffmpeg -nostdin -y -loglevel error -i "$source" -c:s dvdsub -s 1920x1080 -f matroska "$work/out.mks"
        if [ "$run" -eq 0 ]; then   # the warm-up run of each is not counted
            rm -f "$work/$name-pictavo.times" "$work/$name-ffmpeg.times"
            continue
        fi
        echo "  $name run $run: pictavo++ $(tail -n 1 "$work/$name-pictavo.times" | awk '{printf "%.3f s", $1 / 1e6}')," \
             "ffmpeg $(tail -n 1 "$work/$name-ffmpeg.times" | awk '{printf "%.3f s", $1 / 1e6}')"
    done
    echo "$(median "$work/$name-pictavo.times" 1) $(maximum "$work/$name-pictavo.times" 2)" \
         "$(median "$work/$name-ffmpeg.times" 1) $(maximum "$work/$name-ffmpeg.times" 2)" \
         "$(grep -c '^Decoding frame' "$work/$name-pictavo.log" || true)" > "$work/$name.result"
}

measure single-pal "$stream" pal
measure single-keep "$stream" keep
measure folded-pal "$folded" pal
measure folded-keep "$folded" keep

echo
echo "medians of $runs interleaved runs; peak memory: the largest of the runs"
printf '%-12s %-22s %12s %12s %7s %14s %12s %12s\n' stream run pictavo++ ffmpeg ratio captions/s "peak ours" "peak ffmpeg"
for name in single-pal single-keep folded-pal folded-keep; do
    read -r ours ourMem ff ffMem count < "$work/$name.result"
    case "$name" in
        single-*) label="x1" ;;
        *) label="x$fold" ;;
    esac
    case "$name" in
        *-pal) how="--resolution pal" ;;
        *) how="--resolution keep" ;;
    esac
    awk -v l="$label ($count)" -v h="$how" -v o="$ours" -v f="$ff" -v om="$ourMem" -v fm="$ffMem" -v n="$count" 'BEGIN {
        printf "%-12s %-22s %10.3f s %10.3f s %7.2f %14.0f %9.1f MB %9.1f MB\n", l, h, o / 1e6, f / 1e6, o / f, n / (o / 1e6), om / 1024, fm / 1024
    }'
done
echo
for resolution in pal keep; do
    read -r ours1 mem1 _ _ _ < "$work/single-$resolution.result"
    read -r oursN memN _ _ _ < "$work/folded-$resolution.result"
    awk -v r="$resolution" -v t1="$ours1" -v tn="$oursN" -v m1="$mem1" -v mn="$memN" -v k="$fold" 'BEGIN {
        printf "growth at --resolution %s, %d times the captions: time x%.2f, peak memory x%.2f\n", r, k, tn / t1, mn / m1
    }'
done
