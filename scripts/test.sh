#!/usr/bin/env bash
# Builds the test configuration (AddressSanitizer + UBSan) and runs every test.
# Arguments go to ctest (for example -R debian_package).
set -euo pipefail
cd "$(dirname "$0")/.."
step() { printf '\n=== %s\n' "$*"; }

step "checking the build tools and the test peers (scripts/setup-deps.sh --test)"
scripts/setup-deps.sh --test
step "building the test configuration in build-test/ (AddressSanitizer and UBSan)"
cmake -S . -B build-test -DCMAKE_BUILD_TYPE=Sanitize -DQORVSIFT_TESTS=ON >/dev/null
cmake --build build-test -j"$(nproc)"
step "running the tests (ctest in build-test/)"
if [[ $(id -u) -ne 0 ]]; then
  echo "not running as root: the Debian package test (dpkg -i, dpkg -r) and the tests that"
  echo "need mounts or unwritable files are skipped"
fi
cd build-test
ASAN_OPTIONS=detect_leaks=1 ctest --output-on-failure -j"$(nproc)" "$@"
