#!/usr/bin/env bash
# Runs every fuzzer binary (fuzz_*) of a fuzz build dir for a short while
# and fails when one of them finds a crash; the last line says which.
#   tests/fuzz/run.sh BUILD_DIR        (FUZZ_SECONDS=20 per fuzzer by default)
set -euo pipefail
if [ $# -ne 1 ] || [ ! -d "$1" ]; then
    echo "usage: $0 BUILD_DIR" >&2
    exit 2
fi
build=$(cd "$1" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
seconds=${FUZZ_SECONDS:-20}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

found=0
failed=0
failing=()
for fuzzer in "$build"/fuzz_*; do
    [ -f "$fuzzer" ] && [ -x "$fuzzer" ] || continue
    found=$((found + 1))
    name=$(basename "$fuzzer")
    # Work on a copy, so the seeds in the tree stay as committed.
    mkdir -p "$work/$name"
    if [ -d "$here/corpus/$name" ]; then
        cp -R "$here/corpus/$name/." "$work/$name/"
    fi
    echo "-- $name for ${seconds}s"
    if ! (cd "$work" && "$fuzzer" -max_total_time="$seconds" -print_final_stats=1 \
              -artifact_prefix="$work/$name-" "$work/$name" >"$work/$name.log" 2>&1); then
        tail -n 40 "$work/$name.log"
        for artifact in "$work/$name"-*; do
            [ -f "$artifact" ] && cp "$artifact" "$build/" && echo "input kept: $build/$(basename "$artifact")"
        done
        failed=1
        failing+=("$name")
    else
        grep -E '^stat::number_of_executed_units' "$work/$name.log" || true
    fi
done
if [ "$found" -eq 0 ]; then
    echo "no fuzzer binaries in $build" >&2
    exit 1
fi
if [ "$failed" -eq 0 ]; then
    echo "-- fuzz: $found targets ran ${seconds}s each, none failed"
else
    echo "-- fuzz: ${#failing[@]} of $found targets failed: ${failing[*]}"
fi
exit "$failed"
