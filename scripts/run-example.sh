#!/usr/bin/env bash
# Builds qorvsift and checks the example configuration with `qorvsift -T` in
# example-run/ (the program reads QORVSIFT.INI from its own directory).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DQORVSIFT_TESTS=OFF >/dev/null
cmake --build build -j"$(nproc)" --target qorvsift
rm -rf example-run
mkdir -p example-run
cp build/qorvsift example-run/
if [[ -f example/QORVSIFT.INI ]]; then
  cp example/QORVSIFT.INI example-run/
  # Relative directories in the INI are taken relative to the INI's directory.
  if [[ -d example/mail ]]; then cp -r example/mail example-run/; fi
else
  echo "note: example/QORVSIFT.INI is not there yet; running without a configuration" >&2
fi
cd example-run
# The directories named in example/QORVSIFT.INI.
mkdir -p database files/bad logs
./qorvsift -T
