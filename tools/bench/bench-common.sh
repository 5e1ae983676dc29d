# Shared by the benchmark scripts (sourced, not run): the stream generators, built when missing.

# The path of a runnable generator: $1 when it is one, else target $3 of $2/build-bench, built there.
benchProgram() {
    local given="$1" root="$2" target="$3"
    if [ -x "$given" ]; then
        echo "$given"
        return
    fi
    echo "Building $target in $root/build-bench ..." >&2
    if [ ! -f "$root/build-bench/build.ninja" ]; then
        cmake -S "$root" -B "$root/build-bench" -G Ninja -DCMAKE_BUILD_TYPE=Release -DPICTAVO_BENCH=ON \
            -DPICTAVO_TESTS=OFF > /dev/null
    fi
    cmake --build "$root/build-bench" --target "$target" -j 4 > /dev/null
    echo "$root/build-bench/tools/bench/$target"
}

# The path of a runnable MakeStream: $1 when it is one, else the one of $2/build-bench, built there.
makeStreamProgram() { benchProgram "$1" "$2" MakeStream; }

absolute() { echo "$(cd "$(dirname "$1")" && pwd)/$(basename "$1")"; }
