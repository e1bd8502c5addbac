#!/usr/bin/env bash
# Builds Quorvane and runs every test: the normal build, then the same tests
# under AddressSanitizer and UndefinedBehaviorSanitizer, then a short fuzz run.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
jobs=$(nproc)

echo "== build and test"
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$jobs"
ctest --test-dir build --output-on-failure -j"$jobs"

echo "== build and test with ASan and UBSan"
cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DQRO_SANITIZE=ON -DQRO_BUILD_BENCH=OFF >/dev/null
cmake --build build-asan -j"$jobs"
# The crash tests need SIGSEGV/SIGABRT to reach the program's own handler,
# and the RMC stand-in is preloaded ahead of the sanitizer runtime.
ASAN_OPTIONS=detect_leaks=1:handle_segv=0:handle_abort=0:allow_user_segv_handler=1:verify_asan_link_order=0 \
UBSAN_OPTIONS=print_stacktrace=1 \
    ctest --test-dir build-asan --output-on-failure -j"$jobs"

if [ -f tests/fuzz/CMakeLists.txt ]; then
    echo "== fuzz briefly"
    CC=clang CXX=clang++ cmake -S tests/fuzz -B build-fuzz -DCMAKE_BUILD_TYPE=Debug >/dev/null
    cmake --build build-fuzz -j"$jobs"
    tests/fuzz/run.sh build-fuzz
fi
