#!/usr/bin/env bash
# Runs two qorvsift binaries over copies of the same input with the same INI
# and compares what they leave behind byte for byte: decoded files, the part
# database, the rewritten mail, the log files and the console output. Meant
# for changes that must not change behaviour (refactors): keep a binary of
# the commit before, build one of the change, compare.
#
#   scripts/compare-runs.sh OLD-BINARY [NEW-BINARY] [mailbox size in MB, default 8]
#
# Without NEW-BINARY a Release qorvsift is built in build-compare/. Two inputs:
#   example  the bundled example mail (as scripts/run-example.sh runs it,
#            shortening every coded message), then `-T`;
#   mailbox  the coded mailbox of bench/mailbox_bench.sh (its generator, fixed
#            seed), decoded with shortening so the mail is rewritten too.
# Both binaries run in the same directory one after the other, so absolute
# paths agree. In the logs and the console output the dates, clock times and
# the "needed time" figures are masked, in the index the lifetime run time.
# Exits 1 when anything differs.
# COMPARE_DIR=dir COMPARE_KEEP=1 keep the work files.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
old_bin="$(realpath "${1:?usage: $0 OLD-BINARY [NEW-BINARY] [MB]}")"
new_bin="${2:-}"
size_mb="${3:-8}"
work=${COMPARE_DIR:-$(mktemp -d /tmp/qorvsift-compare-XXXXXX)}
trap '[[ -z "${COMPARE_KEEP:-}" ]] && rm -rf "$work"' EXIT

if [[ -z "$new_bin" ]]; then
  echo "building qorvsift (Release) in build-compare/ ..."
  cmake -S "$root" -B "$root/build-compare" -DCMAKE_BUILD_TYPE=Release -DQORVSIFT_TESTS=OFF \
    $(command -v ccache >/dev/null && echo -DCMAKE_CXX_COMPILER_LAUNCHER=ccache) >/dev/null
  cmake --build "$root/build-compare" -j2 --target qorvsift >/dev/null
  new_bin="$root/build-compare/qorvsift"
fi
new_bin="$(realpath "$new_bin")"

# The mailbox generator of the benchmark, taken from its script as it is.
echo "generating a $size_mb MB mailbox in $work/box ..."
mkdir -p "$work/box"
sed -n "/^python3 - \"\$work\" \"\$size_mb\" \"\$seed\" <<'PY'\$/,/^PY\$/p" \
  "$root/bench/mailbox_bench.sh" | sed '1d;$d' > "$work/generate.py"
python3 "$work/generate.py" "$work/box" "$size_mb" 1994 >/dev/null

# Masks what changes from run to run: dates, clock times, the time taken.
mask() {
  sed -E -e 's/[0-9]{2}-[0-9]{2}-[0-9]{4}/DATE/g' \
         -e 's/[0-9]{1,2}:[0-9]{2}(:[0-9]{2})?[ap]?/TIME/g' \
         -e 's/(needed time: *)[0-9.]+s( \( *[0-9]+ kb\/s\))?/\1TIME/g'
}

# $1 binary, $2 case, $3 result directory. Runs in $work/run.
run_case() {
  local bin=$1 name=$2 result=$3 run="$work/run"
  rm -rf "$run"
  mkdir -p "$run/database" "$run/files/bad" "$run/logs"
  cp "$bin" "$run/qorvsift"
  case "$name" in
    example)
      cp "$root/example/QORVSIFT.INI" "$run/"
      cp -r "$root/example/mail" "$run/"
      printf '\n[MODIFYAREA]\n*,SHORTEN,PKT+MSG+ZCONNECT+TEXT\n[END]\n' >> "$run/QORVSIFT.INI"
      ;;
    mailbox)
      printf '[GENERAL]\nDATABASEPATH=database\nEXTRACTPATH=files\nEXTRACTBADPATH=files/bad\nLOGPATH=logs\nLOGLEVEL=ALL\nAUTOFILEEXTENSION=NO\nDUPEHANDLING=RENAME\n[END]\n[MODIFYAREA]\n*,SHORTEN,TEXT\n[END]\n' \
        > "$run/QORVSIFT.INI"
      mkdir -p "$run/mail"
      cp "$work/box/coded/"*.txt "$run/mail/"
      ;;
  esac
  (
    cd "$run"
    set +e
    ./qorvsift 'mail/*' </dev/null >console.out 2>&1
    echo "exit code $?" >>console.out
    ./qorvsift -T </dev/null >>console.out 2>&1
    echo "exit code $?" >>console.out
  )
  rm -f "$run/qorvsift"
  for f in "$run/console.out" "$run"/logs/*; do
    [[ -f "$f" ]] || continue
    mask <"$f" >"$f.masked" && mv "$f.masked" "$f"
  done
  # The index header's lifetime run time (tenths of a second, offsets 66..69).
  if [[ -f "$run/database/QORVSIFT.IDX" ]]; then
    python3 - "$run/database/QORVSIFT.IDX" <<'PY'
import sys
with open(sys.argv[1], "r+b") as f:
    f.seek(66)
    if len(f.read(4)) == 4:
        f.seek(66)
        f.write(bytes(4))
PY
  fi
  rm -rf "$result"
  mv "$run" "$result"
}

status=0
for name in example mailbox; do
  run_case "$old_bin" "$name" "$work/old-$name"
  run_case "$new_bin" "$name" "$work/new-$name"
  files=$(find "$work/old-$name" -type f | wc -l)
  bytes=$(du -sb "$work/old-$name" | awk '{print $1}')
  if diff -r "$work/old-$name" "$work/new-$name" >"$work/diff-$name"; then
    echo "$name: identical ($files files, $bytes bytes)"
  else
    echo "$name: DIFFERENT"
    head -n 40 "$work/diff-$name"
    status=1
  fi
done
exit $status
