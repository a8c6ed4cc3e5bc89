#!/usr/bin/env bash
# Makes the reader's seed corpus: a tenth of a second of tone in each input kind. Each seed's
# first byte picks the file name's extension in reader_fuzz.cpp (0 .wav, 1 .mp3, 2 .ogg, 3 .m4a,
# 4 .aac, 5 .ac3, 6 .wma, 7 .ape, 8 .flac, 9 .apl).
set -euo pipefail
cd "$(dirname "$0")/corpus/reader"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
ff() { ffmpeg -nostdin -hide_banner -loglevel error -y -f lavfi -i "sine=f=440:d=0.1" -ac 2 -ar 44100 "$@"; }
seed() { { printf "\\x$(printf %02x "$1")"; cat "$2"; } > "$3"; }
ff "$tmp/a.wav";                          seed 0 "$tmp/a.wav" wav
ff -c:a libmp3lame -b:a 32k "$tmp/a.mp3"; seed 1 "$tmp/a.mp3" mp3
ff -c:a libvorbis -q:a 0 "$tmp/a.ogg";    seed 2 "$tmp/a.ogg" ogg
ff -c:a aac -b:a 32k "$tmp/a.m4a";        seed 3 "$tmp/a.m4a" m4a
ff -c:a aac -b:a 32k "$tmp/a.aac";        seed 4 "$tmp/a.aac" aac
ff -c:a ac3 -b:a 64k "$tmp/a.ac3";        seed 5 "$tmp/a.ac3" ac3
ff -c:a wmav2 -b:a 32k "$tmp/a.wma";      seed 6 "$tmp/a.wma" wma
ff -c:a flac "$tmp/a.flac";               seed 8 "$tmp/a.flac" flac
printf "[Monkey's Audio Image Link File]\r\nImage File=input.flac\r\nStart Block=10\r\nFinish Block=2000\r\n" > "$tmp/a.apl"
seed 9 "$tmp/a.apl" apl
# Hostile shapes: content that its name does not tell (MP3 and FLAC as .wav), RF64, A-law,
# 64-bit float and six channels.
ff -c:a libmp3lame -b:a 32k "$tmp/b.mp3"; seed 0 "$tmp/b.mp3" mp3-as-wav
ff -c:a flac "$tmp/b.flac";               seed 0 "$tmp/b.flac" flac-as-wav
ff -rf64 always "$tmp/rf64.wav";          seed 0 "$tmp/rf64.wav" rf64
ff -c:a pcm_alaw "$tmp/alaw.wav";         seed 0 "$tmp/alaw.wav" alaw
ff -c:a pcm_f64le "$tmp/f64.wav";         seed 0 "$tmp/f64.wav" float64
ff -ac 6 "$tmp/six.wav";                  seed 0 "$tmp/six.wav" six-channels
