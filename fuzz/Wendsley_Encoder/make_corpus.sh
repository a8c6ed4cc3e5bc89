#!/usr/bin/env bash
# Seeds for flac_encode_fuzz.cpp: short WAV files of each width the encoder takes. The first
# byte of each seed picks the level (byte % 10 - 1).
set -euo pipefail
cd "$(dirname "$0")/corpus/wav"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
ff() { ffmpeg -nostdin -hide_banner -loglevel error -y -f lavfi -i "sine=f=440:d=0.01" "$@"; }
seed() { { printf "\\x$(printf %02x "$1")"; cat "$2"; } > "$3"; }
ff -ac 2 -ar 44100 -c:a pcm_s16le "$tmp/a.wav"; seed 6 "$tmp/a.wav" s16-stereo
ff -ac 1 -ar 8000 -c:a pcm_u8 "$tmp/b.wav";     seed 1 "$tmp/b.wav" u8-mono
ff -ac 2 -ar 48000 -c:a pcm_s24le "$tmp/c.wav"; seed 9 "$tmp/c.wav" s24-stereo
