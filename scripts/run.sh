#!/usr/bin/env bash
# Builds the converter and starts it; without a display it runs under Xvfb.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh
# The converter creates the codec controls by ProgID: register the ones just built.
for lib in Ostrafen Lindquar Perrowit Wendsley Gorsemont Halverin Marlquin Pendrith Colmary Wendsley_Encoder; do
  if [ -f "build/lib/lib$lib.so" ]; then build/bin/pl-regsvr "build/lib/lib$lib.so" >/dev/null || echo "warning: lib$lib.so not registered"; fi
done
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "No display found: starting the converter under Xvfb (a virtual display)."
  exec xvfb-run -a build/bin/quenmark "$@"
fi
exec build/bin/quenmark "$@"
