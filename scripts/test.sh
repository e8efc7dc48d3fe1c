#!/usr/bin/env bash
# Builds the test configuration (AddressSanitizer + UBSan) and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup-deps.sh --test
cmake -S . -B build-test -DCMAKE_BUILD_TYPE=Sanitize -DQORVSIFT_TESTS=ON >/dev/null
cmake --build build-test -j"$(nproc)"
cd build-test
ASAN_OPTIONS=detect_leaks=1 ctest --output-on-failure -j"$(nproc)" "$@"
