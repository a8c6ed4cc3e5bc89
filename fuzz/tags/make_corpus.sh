#!/usr/bin/env bash
# Makes the tag fuzzer's seed corpus: a twentieth of a second of tone in each tagged kind, with
# tags. Each seed's first byte picks the file name's extension in tags_fuzz.cpp (0 .mp3, 1 .ogg,
# 2 .wma, 3 .wav, 4 .flac, 5 .ape, 6 .mpc).
set -euo pipefail
cd "$(dirname "$0")/corpus/tags"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
meta=(-metadata title=Title -metadata artist=Artist -metadata album=Album -metadata date=1999
      -metadata track=3 -metadata genre=Rock -metadata comment=Comment -metadata copyright=C)
ff() { ffmpeg -nostdin -hide_banner -loglevel error -y -f lavfi -i "sine=f=440:d=0.05" -ac 2 -ar 22050 "${meta[@]}" "$@"; }
seed() { { printf "\\x$(printf %02x "$1")"; cat "$2"; } > "$3"; }
ff -c:a libmp3lame -b:a 32k -write_id3v1 1 "$tmp/a.mp3"; seed 0 "$tmp/a.mp3" mp3
ff -c:a libvorbis -q:a 0 "$tmp/a.ogg";                   seed 1 "$tmp/a.ogg" ogg
ff -c:a wmav2 -b:a 32k "$tmp/a.wma";                     seed 2 "$tmp/a.wma" wma
ff "$tmp/a.wav";                                         seed 3 "$tmp/a.wav" wav
ff -c:a flac "$tmp/a.flac";                              seed 4 "$tmp/a.flac" flac
# An APE stream header (descriptor, then header: 16-bit stereo 44100 Hz) and a few frame bytes.
{ printf 'MAC \xa6\x0f\x00\x00\x34\x00\x00\x00\x18\x00\x00\x00'; printf '\x00%.0s' $(seq 8);
  printf '\x00\x01\x00\x00'; printf '\x00%.0s' $(seq 24);
  printf '\xd0\x07\x00\x00\x00\x20\x01\x00\x44\xac\x00\x00\x01\x00\x00\x00\x10\x00\x02\x00\x44\xac\x00\x00';
  printf '\x5a%.0s' $(seq 256); } > "$tmp/a.ape"
seed 5 "$tmp/a.ape" ape
seed 6 "$(dirname "$0")/../../../../tests/data/musepack/click.mpc" mpc
# Hostile WMA shapes: a header grown by a long comment, and a file cut inside its header.
ff -c:a wmav2 -b:a 32k -metadata comment="$(printf 'c%.0s' $(seq 3000))" "$tmp/long.wma"
seed 2 "$tmp/long.wma" wma-long-header
head -c 600 "$tmp/a.wma" > "$tmp/cut.wma";               seed 2 "$tmp/cut.wma" wma-cut
