#!/usr/bin/env bash
# Makes the seed corpus: tiny FLAC files written by the flac tool, each behind one mode byte
# (the fuzz target's first byte chooses the call order and where to stop).
set -euo pipefail
cd "$(dirname "$0")"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
python3 - "$tmp" <<'PY'
import math, struct, sys
d = sys.argv[1]
def wav(name, rate, ch, bits, n):
    frames = b''
    for i in range(n):
        for c in range(ch):
            v = int(math.sin(i * 0.05 * (c + 1)) * (2 ** (bits - 1) - 1) * 0.8)
            frames += (v + 128).to_bytes(1, 'little') if bits == 8 else v.to_bytes(bits // 8, 'little', signed=True)
    hdr = b'RIFF' + struct.pack('<I', 36 + len(frames)) + b'WAVEfmt ' + struct.pack('<IHHIIHH', 16, 1, ch, rate, rate * ch * bits // 8, ch * bits // 8, bits) + b'data' + struct.pack('<I', len(frames))
    open(f'{d}/{name}.wav', 'wb').write(hdr + frames)
wav('s16', 8000, 2, 16, 600)
wav('u8', 8000, 1, 8, 300)
wav('s24', 8000, 2, 24, 300)
PY
mkdir -p corpus
flac -s -f --no-padding --blocksize=192 -T ARTIST=Somebody -T DATE=1999 -o "$tmp/s16.flac" "$tmp/s16.wav"
flac -s -f --no-padding --blocksize=192 -o "$tmp/u8.flac" "$tmp/u8.wav"
flac -s -f --no-padding --blocksize=192 -T TITLE=Deep -o "$tmp/s24.flac" "$tmp/s24.wav"
for f in s16 u8 s24; do
  { printf '\x00'; cat "$tmp/$f.flac"; } > "corpus/$f"
done
{ printf '\x81'; cat "$tmp/s16.flac"; } > corpus/s16-stop
{ printf '\x60'; cat "$tmp/s24.flac"; } > corpus/s24-duration
