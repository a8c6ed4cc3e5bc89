#!/usr/bin/env bash
# Builds the cutter and starts it; without a display it runs under Xvfb.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh drumlane
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "No display found: starting the cutter under Xvfb (a virtual display)."
  exec xvfb-run -a build/bin/Drumlane/drumlane "$@"
fi
exec build/bin/Drumlane/drumlane "$@"
