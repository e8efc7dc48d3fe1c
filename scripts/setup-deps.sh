#!/usr/bin/env bash
# Installs what the build (and, with --test, the tests) need and is missing.
# Debian packages only; runs apt-get when called as root.
set -euo pipefail
# lowdown makes the manual pages out of docs/.
packages=(cmake g++ make libgtest-dev libncurses-dev lowdown)
if [[ "${1:-}" == "--test" ]]; then
  # Independent tools that make real mail for the end-to-end tests, and tmux for screens.
  packages+=(sharutils uudeview mpack crashmail macutils binkd tmux)
  # groff checks that the manual pages format cleanly.
  packages+=(groff-base)
fi
if [[ "${1:-}" == "--fuzz" ]]; then
  # clang with libFuzzer and the sanitizer runtimes for scripts/fuzz.sh.
  packages+=(clang libclang-rt-dev ccache)
fi
if [[ "${1:-}" == "--bench" ]]; then
  packages+=(libbenchmark-dev uudeview sharutils time)
fi
missing=()
for p in "${packages[@]}"; do
  dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
done
if ((${#missing[@]})); then
  if [[ $(id -u) -ne 0 ]]; then
    echo "missing packages: ${missing[*]} (run as root or install them)" >&2
    exit 1
  fi
  echo "installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq "${missing[@]}" >/dev/null
fi
