#!/usr/bin/env bash
# Builds the Debian package qorvsift_<version>_<arch>.deb: a Release build with
# the prefix /usr and the system files (/etc/qorvsift/QORVSIFT.INI and the
# directories under /var), packed by cpack. Usage: scripts/make-deb.sh [build-dir]
# (default build-deb/); prints the path of the package.
set -euo pipefail
cd "$(dirname "$0")/.."
dir=${1:-build-deb}
launcher=()
if command -v ccache >/dev/null; then launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache); fi
cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=Release -DQORVSIFT_TESTS=OFF \
  -DCMAKE_INSTALL_PREFIX=/usr -DQORVSIFT_SYSTEM_FILES=ON "${launcher[@]}" >/dev/null
cmake --build "$dir" -j"$(nproc)" >/dev/null
(cd "$dir" && cpack -G DEB >/dev/null)
ls "$dir"/qorvsift_*.deb
