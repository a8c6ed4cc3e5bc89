#!/usr/bin/env bash
# Installs every Debian package the build, the tests and the run need. Idempotent: does
# nothing when all are present, refreshes the package lists only when something is missing.
set -euo pipefail

packages=(
  # build
  cmake g++ make pkg-config ninja-build
  qt6-base-dev qt6-base-dev-tools libgl-dev libpulse-dev
  libavformat-dev libavcodec-dev libavutil-dev libswresample-dev
  libmp3lame-dev libvorbis-dev libogg-dev
  libflac-dev libmpcdec-dev libtag1-dev
  libgtest-dev libgmock-dev zlib1g-dev
  # fuzzing and sanitizers
  clang libclang-rt-14-dev
  # run and tests
  xvfb xauth fonts-dejavu-core
  # Qt's own texts (standard buttons, file dialogs) in the user's language
  qt6-translations-l10n
  # driving the windows by hand under Xvfb (input, screenshots)
  xdotool x11-apps
  ffmpeg flac
  # decoder programs the Musepack encoder runs for compressed inputs (flac above too)
  wavpack xmp
  # a private sound server for the tests that play and record
  pulseaudio pulseaudio-utils
  # a private accessibility bus and registry, for the tests that read windows as assistive tools do
  at-spi2-core dbus-daemon
  # a folder whose new files get a fixed owner, as shared and squashed folders give them, and a
  # FAT folder (no hard links, no renames that refuse to replace)
  bindfs dosfstools fusefat
  # benchmark references
  lame
  default-jre-headless libjmac-java
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "setup: installing ${missing[*]}"
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -q
$SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
