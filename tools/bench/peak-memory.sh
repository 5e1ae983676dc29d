#!/usr/bin/env bash
# Peak memory and time of an export against the number of cores it may use: 20 full-screen captions
# on a 4096x4096 screen scaled to 1080 lines with the Lanczos filter, the feature-length stream at
# PAL, and 8 full-screen captions whose objects declare 16 MB of run-length data and go on for
# 60 MB (a 480 MB file) to SUB/IDX at their own size. The peak must not grow with the cores; with
# --baseline a second program (an earlier build) runs beside it, run after run in turn.
#
# Usage: tools/bench/peak-memory.sh [--program PATH] [--baseline PATH] [--cores "1 4 8 15"] [--runs N]
#                                   [--streams "full4096 feature longdata"] [--make-stream PATH]
#                                   [--make-hostile PATH]
#   --program       the pictavo++ to measure (default: build/pictavo++, the Release program of ./run.sh)
#   --baseline      another pictavo++ to measure the same way, for before and after
#   --cores         the processor counts to allow (taskset), default 1 4 8 and all of this machine's
#   --runs          runs of each command (default 3); the time is their median, the peak their largest
#   --streams       which of the three streams to measure (default all three)
#   --make-stream   the stream generator (default: build-bench/tools/bench/MakeStream, built when missing)
#   --make-hostile  the hostile stream generator (default: build-bench/tools/bench/MakeHostileStream)
set -euo pipefail

root="$(cd "$(dirname "$0")/../.." && pwd)"
source "$root/tools/bench/bench-common.sh"
program="$root/build/pictavo++"
baseline=""
cores=""
runs=3
makeStream="$root/build-bench/tools/bench/MakeStream"
makeHostile="$root/build-bench/tools/bench/MakeHostileStream"
streams="full4096 feature longdata"

while [ $# -gt 0 ]; do
    case "$1" in
        --program) program="$2"; shift 2 ;;
        --baseline) baseline="$2"; shift 2 ;;
        --cores) cores="$2"; shift 2 ;;
        --runs) runs="$2"; shift 2 ;;
        --streams) streams="$2"; shift 2 ;;
        --make-stream) makeStream="$2"; shift 2 ;;
        --make-hostile) makeHostile="$2"; shift 2 ;;
        -h|--help) sed -n '2,18p' "$0"; exit 0 ;;
        *) echo "peak-memory.sh: unknown argument '$1'" >&2; exit 1 ;;
    esac
done

for tool in taskset /usr/bin/time; do
    if ! command -v "$tool" > /dev/null; then
        echo "peak-memory.sh: '$tool' is missing (Debian packages util-linux and time)" >&2
        exit 1
    fi
done

all=$(nproc)
if [ -z "$cores" ]; then
    cores="1 4 8 $all"
fi

for p in "$program" ${baseline:+"$baseline"}; do
    if [ ! -x "$p" ]; then
        echo "peak-memory.sh: '$p' is not a program (build it: ./run.sh --help)" >&2
        exit 1
    fi
done
program="$(absolute "$program")"
[ -n "$baseline" ] && baseline="$(absolute "$baseline")"

for stream in $streams; do
    case "$stream" in
        full4096|feature|longdata) ;;
        *) echo "peak-memory.sh: unknown stream '$stream' (full4096, feature, longdata)" >&2; exit 1 ;;
    esac
done

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
echo "Streams:"
for stream in $streams; do
    case "$stream" in
        full4096)
            makeStream="$(makeStreamProgram "$makeStream" "$root")"
            "$makeStream" --full-screen 4096 20 "$work/full4096.sup"
            what="20 captions of 4096x4096" ;;
        feature)
            makeStream="$(makeStreamProgram "$makeStream" "$root")"
            "$makeStream" 1500 "$work/feature.sup"
            what="1500 captions" ;;
        longdata)
            makeHostile="$(benchProgram "$makeHostile" "$root" MakeHostileStream)"
            "$makeHostile" long-object-data "$work/longdata.sup"
            what="8 captions of 1920x1080, 60 MB of run-length data each, 16 MB of it declared" ;;
    esac
    echo "  $stream.sup ($(stat -c %s "$work/$stream.sup") bytes, $what)"
done
echo "machine: $all cores, load average $(cut -d' ' -f1-3 /proc/loadavg) at the start"
echo

# One run on the first N processors: "seconds peakKB" appended to $work/$label.runs. The program runs
# inside $work, where it keeps its settings file.
timeRun() {
    local label="$1" n="$2"; shift 2
    if ! (cd "$work" && taskset -c "0-$((n - 1))" /usr/bin/time -f '%e %M' -o "$work/time.txt" "$@" \
            > "$work/$label.log" 2>&1); then
        echo "peak-memory.sh: the $label run failed:" >&2
        tail -n 20 "$work/$label.log" >&2
        exit 1
    fi
    tail -n 1 "$work/time.txt" >> "$work/$label.runs"
}

median() { sort -n | awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

printf '%-10s %-44s %5s %12s %10s\n' program stream cores "peak" time
for stream in $streams; do
    case "$stream" in
        full4096) options=(--resolution 1080 --filter lanczos3); how="20 x 4096x4096, --resolution 1080 lanczos3" ;;
        feature) options=(--resolution pal); how="1500 feature captions, --resolution pal" ;;
        longdata) options=(--resolution keep); how="8 x 1920x1080, 60 MB run-length data each" ;;
    esac
    for n in $cores; do
        [ "$n" -gt "$all" ] && continue
        names="ours"
        [ -n "$baseline" ] && names="baseline ours"
        for name in $names; do rm -f "$work/$name.runs"; done
        for run in $(seq 1 "$runs"); do
            for name in $names; do
                p="$program"
                [ "$name" = baseline ] && p="$baseline"
                timeRun "$name" "$n" "$p" "${options[@]}" -o "$work/out-$name.idx" "$work/$stream.sup"
            done
        done
        for name in $names; do
            peak=$(awk '{ print $2 }' "$work/$name.runs" | sort -n | tail -n 1)
            seconds=$(awk '{ print $1 }' "$work/$name.runs" | median)
            awk -v p="$name" -v h="$how" -v n="$n" -v m="$peak" -v s="$seconds" \
                'BEGIN { printf "%-10s %-44s %5d %9.1f MB %8.2f s\n", p, h, n, m / 1024, s }'
        done
    done
done
