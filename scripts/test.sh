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
(cd build-test && ASAN_OPTIONS=detect_leaks=1 ctest --output-on-failure -j"$(nproc)" "$@")
# The fuzz smoke run: every fuzz target 30 seconds on its seeds alone, failing
# on any finding (about five minutes plus the clang build). Needs clang
# (scripts/setup-deps.sh --fuzz); QORVSIFT_FUZZ_SMOKE=0 leaves it out, and so
# does a run of selected tests (arguments given).
if [[ $# -eq 0 && ${QORVSIFT_FUZZ_SMOKE:-1} != 0 ]]; then
  if command -v clang++ >/dev/null && scripts/fuzz.sh --can-build; then
    step "fuzz smoke run: each target 30 seconds on its seeds (scripts/fuzz.sh all 30)"
    FUZZ_CORPUS=seeds scripts/fuzz.sh all "${QORVSIFT_FUZZ_SECONDS:-30}"
  else
    step "fuzz smoke run skipped: clang with libFuzzer is not installed (scripts/setup-deps.sh --fuzz)"
  fi
fi
