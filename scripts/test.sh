#!/usr/bin/env bash
# Builds Quorvane and runs every test: the normal build, then the same tests
# under AddressSanitizer and UndefinedBehaviorSanitizer, then a short fuzz run.
# The last line says what passed, or where it stopped and what failed there.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
jobs=$(nproc)
logs=$(mktemp -d)

stage=""   # what runs now, for the closing line when it fails
log=""     # its output, for the counts
verdict() {
    local status=$?
    if [ "$status" -ne 0 ] && [ -n "$stage" ]; then
        local counts
        [ -n "$log" ] && [ -f "$log" ] && counts=$(tested "$log") || counts=""
        if [ -n "$counts" ]; then
            set -- $counts
            echo "scripts/test.sh: FAILED: $(($1 - $2)) passed, $2 failed in $stage; stopped there"
        elif [ -n "$log" ] && grep -q '^-- fuzz: ' "$log" 2>/dev/null; then
            echo "scripts/test.sh: FAILED in $stage: $(sed -n 's/^-- fuzz: //p' "$log" | tail -n 1)"
        else
            echo "scripts/test.sh: FAILED in $stage (exit status $status; see above)"
        fi
    fi
    rm -rf "$logs"
}
trap verdict EXIT

# "TOTAL FAILED" from ctest's closing line.
tested() {
    sed -nE 's/.*tests passed, ([0-9]+) tests? failed out of ([0-9]+).*/\2 \1/p' "$1" | tail -n 1
}

stage="the normal build" log=""
echo "== build and test"
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$jobs"
stage="the normal build's tests" log=$logs/normal.log
ctest --test-dir build --output-on-failure --no-tests=error -j"$jobs" | tee "$log"
read -r normal _ < <(tested "$log")

stage="the ASan/UBSan build" log=""
echo "== build and test with ASan and UBSan"
cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DQRO_SANITIZE=ON -DQRO_BUILD_BENCH=OFF >/dev/null
cmake --build build-asan -j"$jobs"
stage="the tests under ASan/UBSan" log=$logs/sanitized.log
# The crash tests need SIGSEGV/SIGABRT to reach the program's own handler,
# and the RMC stand-in is preloaded ahead of the sanitizer runtime.
ASAN_OPTIONS=detect_leaks=1:handle_segv=0:handle_abort=0:allow_user_segv_handler=1:verify_asan_link_order=0 \
UBSAN_OPTIONS=print_stacktrace=1 \
    ctest --test-dir build-asan --output-on-failure --no-tests=error -j"$jobs" | tee "$log"
read -r sanitized _ < <(tested "$log")

fuzzed=""
if [ -f tests/fuzz/CMakeLists.txt ]; then
    stage="the fuzz build" log=""
    echo "== fuzz briefly"
    CC=clang CXX=clang++ cmake -S tests/fuzz -B build-fuzz -DCMAKE_BUILD_TYPE=Debug >/dev/null
    cmake --build build-fuzz -j"$jobs"
    stage=fuzzing log=$logs/fuzz.log
    tests/fuzz/run.sh build-fuzz | tee "$log"
    fuzzed="; fuzzing: $(sed -n 's/^-- fuzz: //p' "$log" | tail -n 1)"
fi
stage=""

echo "== $normal tests in the normal build, $sanitized under ASan/UBSan${fuzzed}"
echo "scripts/test.sh: $((normal + sanitized)) passed, 0 failed"
