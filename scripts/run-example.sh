#!/usr/bin/env bash
# Builds qorvsift, checks the example configuration with `qorvsift -T`, decodes
# the bundled example mail (example/mail: a saved text mailbox, a Fido packet
# and a ZConnect buffer) in example-run/, and compares every decoded file with
# its original in example/originals. Ends with a non-zero code when a file is
# missing or differs, or when a run of the program fails.
set -euo pipefail
cd "$(dirname "$0")/.."
top=$(pwd)
step() { printf '\n=== %s\n' "$*"; }

step "checking the build tools (scripts/setup-deps.sh)"
scripts/setup-deps.sh
step "building qorvsift in build/ (Release)"
launcher=()
if command -v ccache >/dev/null; then launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache); fi
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DQORVSIFT_TESTS=OFF "${launcher[@]}" >/dev/null
cmake --build build -j"$(nproc)" --target qorvsift >/dev/null
echo "built build/qorvsift"

# The program reads QORVSIFT.INI from its own directory, and relative
# directories in the INI are taken from the INI's directory: a copy of the
# program, the example configuration and the mail go into example-run/.
rm -rf example-run
mkdir -p example-run
cp build/qorvsift example/QORVSIFT.INI example-run/
cp -r example/mail example-run/
cd example-run
mkdir -p database files/bad logs  # the directories the example INI names
# For the demo the decoding run also shortens the coded messages: one more
# [MODIFYAREA] section in the copied configuration.
printf '\n[MODIFYAREA]\n*,SHORTEN,PKT+MSG+ZCONNECT+TEXT\n[END]\n' >> QORVSIFT.INI
cp -r mail mail.before

step "checking the configuration: ./qorvsift -T (in example-run/)"
./qorvsift -T

step "decoding the example mail: ./qorvsift 'mail/*'"
./qorvsift 'mail/*' </dev/null

step "the log (example-run/logs/QORVSIFT.LOG)"
tr -d '\r' < logs/QORVSIFT.LOG

step "how the mail changed (each coded block became one note line)"
for f in mail.before/*; do
  n=$(basename "$f")
  echo "mail/$n: $(stat -c %s "$f") bytes before, $(stat -c %s "mail/$n") bytes after"
  # Packets hold NUL bytes: compare as text, line by line, without the coded lines.
  diff --text <(tr '\r\0' '\n\n' < "$f") <(tr '\r\0' '\n\n' < "mail/$n") |
    grep -a '^> ' | head -n 5 || true
done

step "decoded files in example-run/files, compared with example/originals"
failed=0
for original in "$top"/example/originals/*; do
  n=$(basename "$original")
  if [[ ! -f files/$n ]]; then
    echo "MISSING  files/$n"
    failed=1
  elif cmp -s "$original" "files/$n"; then
    echo "same     files/$n ($(stat -c %s "files/$n") bytes)"
  else
    echo "DIFFERS  files/$n ($(stat -c %s "files/$n") bytes, original $(stat -c %s "$original"))"
    failed=1
  fi
done
for f in files/*; do
  [[ -f $f ]] || continue
  [[ -f $top/example/originals/$(basename "$f") ]] || { echo "EXTRA    $f"; failed=1; }
done
if ((failed)); then
  echo "the example run did not decode every file whole" >&2
  exit 1
fi
echo "every file of the example mail was decoded whole"
