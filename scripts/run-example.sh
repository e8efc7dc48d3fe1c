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

# A decoding run on copies of the bundled example mailbox (example/mail: a
# saved text mailbox, a Fido packet and a ZConnect buffer). For the demo the
# run also shortens the coded messages, so one more [MODIFYAREA] section is
# added to the copied configuration.
if [[ -d mail ]]; then
  printf '\n[MODIFYAREA]\n*,SHORTEN,PKT+MSG+ZCONNECT+TEXT\n[END]\n' >> QORVSIFT.INI
  cp -r mail mail.before
  echo
  echo "=== decoding example mail: ./qorvsift 'mail/*'"
  ./qorvsift 'mail/*' </dev/null
  echo
  echo "=== complete files written to example-run/files:"
  ls -l files | grep -v '^total' || true
  echo
  echo "=== the log (logs/QORVSIFT.LOG):"
  cat logs/QORVSIFT.LOG 2>/dev/null | tr -d '\r' || true
  echo
  echo "=== how the mail changed (coded lines became one note line):"
  for f in mail.before/*; do
    n=$(basename "$f")
    echo "--- $n: $(stat -c %s "$f") bytes before, $(stat -c %s "mail/$n") bytes after"
    diff <(tr '\r' '\n' < "$f") <(tr '\r' '\n' < "mail/$n") | grep -v '^[<>] [M`]' | head -n 12 || true
  done
fi
