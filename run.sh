#!/usr/bin/env bash
# Builds the Release program when it is missing or out of date, then runs it with the given arguments.
set -euo pipefail
root="$(cd "$(dirname "$0")" && pwd)"

"$root/scripts/install-deps.sh" >&2

build="$root/build"
if [ ! -f "$build/build.ninja" ]; then
    cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DPICTAVO_TESTS=OFF > /dev/null
fi
log="$build/last-build.log"
# A build takes a while (the first one about half a minute): say so on standard error, so that the
# program's own output stays as it is.
newer() {
    find "$root/CMakeLists.txt" "$root/core" "$root/streams" "$root/engine" "$root/cli" "$root/gui" "$root/forms" \
         "$root/resources" -newer "$build/pictavo++" -print -quit 2>/dev/null
}
if [ ! -x "$build/pictavo++" ] || [ -n "$(newer)" ]; then
    echo "run.sh: building pictavo++ (Release) in $build ..." >&2
fi
if ! cmake --build "$build" --target pictavo++ -j "$(nproc)" > "$log" 2>&1; then
    cat "$log" >&2
    exit 1
fi
exec "$build/pictavo++" "$@"
