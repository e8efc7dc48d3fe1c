#!/usr/bin/env bash
# Builds qorvsift and runs it on the bundled example mail in example-run/.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DQORVSIFT_TESTS=OFF >/dev/null
cmake --build build -j"$(nproc)" --target qorvsift
rm -rf example-run
mkdir -p example-run
# The program reads QORVSIFT.INI from its own directory.
cp build/qorvsift example/QORVSIFT.INI example-run/
cd example-run
# The directories named in example/QORVSIFT.INI.
mkdir -p database files/bad logs
./qorvsift -T
