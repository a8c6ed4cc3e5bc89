#!/usr/bin/env bash
# The real outputs walk_fuzz.cpp damages (outputs/): a fifth of a second of tone through each
# of our encoders (the benchmark drivers of a build tree, first argument; FLAC through the flac
# tool over the same library). And its seeds (corpus/): for each output, the output whole, a
# byte flipped, the file cut short and a run of bytes taken out (see walk_fuzz.cpp for the
# layout; the outputs are numbered in name order).
#   make_corpus.sh BUILD_DIR
set -euo pipefail
bin="$(cd "$1" && pwd)/bin"
cd "$(dirname "$0")"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
ffmpeg -nostdin -hide_banner -loglevel error -y -f lavfi -i "sine=f=440:d=0.2" -ac 2 -ar 44100 "$tmp/in.wav"
cp "$tmp/in.wav" outputs/wav
"$bin/bench_run_audio" mp3 "$tmp/in.wav" outputs/mp3
"$bin/bench_run_audio" ogg "$tmp/in.wav" outputs/ogg
"$bin/bench_run_ape" 2000 "$tmp/in.wav" outputs/ape
"$bin/bench_run_gorsemont" "$tmp/in.wav" outputs/aac
"$bin/bench_run_ostrafen" "$tmp/in.wav" outputs/mpc 5
flac -s -f -5 -o outputs/flac "$tmp/in.wav"
i=0
for name in $(ls outputs | sort); do
  x=$(printf '\\x%02x' "$i")
  printf "$x" > "corpus/$name-whole"
  printf "$x\\x00\\xdc\\x05\\x00\\x00\\x10" > "corpus/$name-flip"
  printf "$x\\x01\\xd0\\x07\\x00\\x00\\x00" > "corpus/$name-cut"
  printf "$x\\x02\\xb0\\x04\\x00\\x00\\xc8" > "corpus/$name-hole"
  i=$((i + 1))
done
