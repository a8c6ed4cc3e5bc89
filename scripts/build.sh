#!/usr/bin/env bash
# Installs what is missing, then configures and builds the normal tree in build/ (shared by
# run.sh and test.sh, so running after testing rebuilds nothing). Extra arguments name targets.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
# No debug info: it roughly doubles compile time and CI needs none.
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DPL_WERROR=ON \
  -DCMAKE_C_FLAGS_RELEASE="-O2 -DNDEBUG" -DCMAKE_CXX_FLAGS_RELEASE="-O2 -DNDEBUG" >/dev/null
if [ $# -gt 0 ]; then
  for t in "$@"; do cmake --build build -j"$(nproc)" --target "$t"; done
else
  cmake --build build -j"$(nproc)"
fi
