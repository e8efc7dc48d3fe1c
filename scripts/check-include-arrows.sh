#!/usr/bin/env bash
# Checks the layering of src/: every #include "folder/file.h" of a source file
# must point into its own folder or into a folder its own folder may use (the
# table below, written out in ARCHITECTURE.md). Run by CTest as include_arrows.
#
#   scripts/check-include-arrows.sh [source-root]
#
# Prints every include across a forbidden arrow and exits 1 when there is one.
# Lines of scripts/include-arrows.allow ("src/file include", one a line) are
# known exceptions still waiting to be taken out; they are reported but do not
# fail the check. An exception that no longer occurs is reported as stale.
# A file below run/ that names Session at all is reported the same way
# (exception line: "src/file Session").
set -euo pipefail

root="${1:-$(cd "$(dirname "$0")/.." && pwd)}"
cd "$root"

# The folders each folder may include, besides itself. Lowest first.
declare -A allowed=(
  [system]=""
  [console]="system"
  [config]="console system"
  [logs]="config console system"
  [database]="logs config console system"
  [decode]="database logs config console system"
  [forward]="database logs config console system"
  [input]="decode forward database logs config console system"
  [output]="forward database logs config console system"
  [console/browser]="output forward database logs config console system"
  [installer]="config console logs system"
  [run]="console/browser output input forward decode database logs config console system installer"
)

# The layer of a path below src/ (or of an include path): its first folder,
# console/browser for the browser.
layer_of() {
  case "$1" in
    console/browser/*) echo "console/browser" ;;
    */*) echo "${1%%/*}" ;;
    *) echo "" ;;
  esac
}

allow_file="scripts/include-arrows.allow"
declare -A exceptions=()
declare -A seen=()
if [[ -f "$allow_file" ]]; then
  while read -r file inc rest; do
    [[ -z "${file:-}" || "$file" == \#* ]] && continue
    exceptions["$file $inc"]=1
  done < "$allow_file"
fi

failed=0
waived=0
while IFS= read -r -d '' path; do
  rel="${path#src/}"
  from="$(layer_of "$rel")"
  if [[ -z "$from" || -z "${allowed[$from]+x}" ]]; then
    echo "unknown folder: $path (add it to the table in $0 and to ARCHITECTURE.md)"
    failed=1
    continue
  fi
  while IFS= read -r inc; do
    to="$(layer_of "$inc")"
    [[ -z "$to" || "$to" == "$from" ]] && continue
    ok=0
    for a in ${allowed[$from]}; do
      [[ "$a" == "$to" ]] && ok=1 && break
    done
    ((ok)) && continue
    if [[ -n "${exceptions["$path $inc"]+x}" ]]; then
      seen["$path $inc"]=1
      waived=$((waived + 1))
      continue
    fi
    echo "forbidden include: $path includes \"$inc\" ($from/ may not use $to/)"
    failed=1
  done < <(sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"\([^"]*\)".*/\1/p' "$path")
  # The run's Session is run/'s alone: below run/ a function takes what it uses.
  if [[ "$from" != "run" ]] && grep -qw 'Session' "$path"; then
    if [[ -n "${exceptions["$path Session"]+x}" ]]; then
      seen["$path Session"]=1
      waived=$((waived + 1))
    else
      echo "forbidden name: $path names Session (only run/ may)"
      failed=1
    fi
  fi
done < <(find src -type f \( -name '*.h' -o -name '*.cpp' \) -print0 | sort -z)

for key in "${!exceptions[@]}"; do
  [[ -z "${seen[$key]+x}" ]] && echo "stale exception in $allow_file (remove it): $key"
done

if ((waived > 0)); then
  echo "$waived include(s) across forbidden arrows still listed in $allow_file"
fi
if ((failed)); then
  echo "include arrows: FAILED"
  exit 1
fi
echo "include arrows: ok"
