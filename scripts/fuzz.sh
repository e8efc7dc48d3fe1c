#!/usr/bin/env bash
# Builds the libFuzzer programs (build-fuzz/, clang, AddressSanitizer and
# UBSan) and runs one target or all of them on their seeds.
#
#   scripts/fuzz.sh [TARGET|all] [SECONDS]     default: all targets, 60 seconds each
#   scripts/fuzz.sh --list                     the target names
#   scripts/fuzz.sh --can-build                true when clang can build libFuzzer programs here
#
# Each target runs for SECONDS on a working corpus in build-fuzz/corpus/<target>/
# (kept between runs, started from fuzz/seeds/<target>/) with the dictionary
# of its format. A finding (crash, sanitizer report, broken check) is saved in
# fuzz/regressions/<target>/, where the ordinary tests pick it up; the script
# then ends with a non-zero code. Set FUZZ_JOBS=N to run N targets at once
# (default 1), FUZZ_NICE=N for their nice level (default 10), FUZZ_ARGS for
# extra libFuzzer options, FUZZ_CORPUS=seeds to fuzz on the seeds alone (a
# fresh corpus, as the test command does). With FUZZ_CPU=1, SECONDS counts the
# fuzzer's CPU seconds instead of wall-clock seconds: the run is interrupted
# once the process has used that much CPU, however busy the machine is.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

targets=(scanner text_reader packet_reader message_reader zconnect_reader ini_reader database netmail_forward)
declare -A dict=([scanner]=coding [text_reader]=coding [packet_reader]=fido [message_reader]=fido
                 [zconnect_reader]=zconnect [ini_reader]=ini [database]=database [netmail_forward]=fido)

if [[ ${1:-} == --list ]]; then printf '%s\n' "${targets[@]}"; exit 0; fi
# --can-build: true when clang++ links a libFuzzer program here.
if [[ ${1:-} == --can-build ]]; then
  probe=$(mktemp -d)
  trap 'rm -rf "$probe"' EXIT
  printf '#include <cstddef>\n#include <cstdint>\nextern "C" int LLVMFuzzerTestOneInput(const uint8_t*, size_t) { return 0; }\n' \
    >"$probe/p.cpp"
  clang++ -fsanitize=fuzzer,address,undefined "$probe/p.cpp" -o "$probe/p" >/dev/null 2>&1
  exit $?
fi
which=${1:-all}
seconds=${2:-60}
if [[ $which != all ]]; then
  found=0
  for t in "${targets[@]}"; do [[ $t == "$which" ]] && found=1; done
  if [[ $found -eq 0 ]]; then echo "unknown target $which (scripts/fuzz.sh --list)" >&2; exit 2; fi
  targets=("$which")
fi

if ! command -v clang++ >/dev/null; then echo "clang++ is missing (apt-get install clang)" >&2; exit 2; fi
launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
echo "=== building the fuzz programs in build-fuzz/ (clang, libFuzzer, ASan, UBSan)"
CXX=clang++ cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=Sanitize -DQORVSIFT_FUZZ=ON -DQORVSIFT_TESTS=OFF \
  "${launcher[@]}" >/dev/null
nice -n "${FUZZ_NICE:-10}" cmake --build build-fuzz -j"${FUZZ_BUILD_JOBS:-$(nproc)}" --target "${targets[@]/#/fuzz_}" >/dev/null

# The runs' private directories live in memory when possible (see fuzz_run.cpp).
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1:symbolize=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

run_one() {
  local t=$1 corpus log artifacts status
  if [[ ${FUZZ_CORPUS:-} == seeds ]]; then
    corpus=$(mktemp -d)
  else
    corpus=$root/build-fuzz/corpus/$t
    mkdir -p "$corpus"
  fi
  artifacts=$root/build-fuzz/artifacts/$t
  rm -rf "$artifacts"
  mkdir -p "$artifacts"
  log=$root/build-fuzz/logs/$t.log
  mkdir -p "$(dirname "$log")"
  status=0
  local wall=$seconds
  [[ ${FUZZ_CPU:-0} == 1 ]] && wall=$((seconds * 100))  # the CPU watch below ends it
  local started=$SECONDS
  # shellcheck disable=SC2086
  nice -n "${FUZZ_NICE:-10}" "$root/build-fuzz/fuzz_$t" -max_total_time="$wall" -timeout=25 -rss_limit_mb=2048 \
    -max_len=65536 -dict="$root/fuzz/dict/${dict[$t]}.dict" -artifact_prefix="$artifacts/" -print_final_stats=1 \
    ${FUZZ_ARGS:-} "$corpus" "$root/fuzz/seeds/$t" >"$log" 2>&1 &
  local pid=$! cpu=0 interrupted=0
  if [[ ${FUZZ_CPU:-0} == 1 ]]; then
    local tick
    tick=$(getconf CLK_TCK)
    while kill -0 "$pid" 2>/dev/null; do
      # utime + stime, fields 14 and 15 of /proc/PID/stat (the name in field 2 has no blank here)
      cpu=$(awk -v t="$tick" '{ print int(($14 + $15) / t) }' "/proc/$pid/stat" 2>/dev/null || echo "$cpu")
      if [[ $cpu -ge $seconds ]]; then interrupted=1; kill -INT "$pid" 2>/dev/null; break; fi
      sleep 5
    done
  fi
  wait "$pid" || status=$?
  # libFuzzer ends an interrupted run with 72 after its final figures.
  [[ $interrupted -eq 1 && $status -eq 72 ]] && ! grep -q -E '^==[0-9]+==ERROR|fuzz check failed' "$log" && status=0
  local figures="wall seconds: $((SECONDS - started))"
  [[ ${FUZZ_CPU:-0} == 1 ]] && figures+=", CPU seconds: $cpu"  # watched only then
  echo "$figures" >>"$log"
  [[ ${FUZZ_CORPUS:-} == seeds ]] && rm -rf "$corpus"
  local line
  # The last status line (executions, edges, features) and the execution count.
  line=$(grep -E '^#[0-9]+.*(DONE|pulse|NEW|REDUCE|INITED)' "$log" | tail -1 | tr '\n' ' ')
  line+=$(grep -E '^stat::number_of_executed_units|^wall seconds' "$log" | tr '\n' ' ')
  if [[ $status -ne 0 ]]; then
    mkdir -p "$root/fuzz/regressions/$t"
    for f in "$artifacts"/*; do
      [[ -f $f ]] || continue
      cp "$f" "$root/fuzz/regressions/$t/"
      echo "    finding saved: fuzz/regressions/$t/$(basename "$f")"
    done
    echo "--- $t: FINDING (exit $status), log build-fuzz/logs/$t.log:"
    grep -E 'ERROR|fuzz check failed|runtime error|SUMMARY' -A3 "$log" | head -20 || true
    return 1
  fi
  echo "--- $t: ok, $seconds s, $line"
}

failed=0
jobs_max=${FUZZ_JOBS:-1}
pids=()
for t in "${targets[@]}"; do
  if [[ $jobs_max -le 1 ]]; then
    run_one "$t" || failed=1
  else
    run_one "$t" &
    pids+=($!)
    while [[ $(jobs -rp | wc -l) -ge $jobs_max ]]; do sleep 1; done
  fi
done
for p in "${pids[@]}"; do wait "$p" || failed=1; done
exit $failed
