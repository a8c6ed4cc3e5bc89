#!/usr/bin/env bash
# Builds the converter and starts it; without a display it runs under Xvfb.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$(nproc)"
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "No display found: starting the converter under Xvfb (a virtual display)."
  exec xvfb-run -a build/bin/quenmark "$@"
fi
exec build/bin/quenmark "$@"
