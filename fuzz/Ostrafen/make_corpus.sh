#!/usr/bin/env bash
# Writes the seed WAV files of the encoder fuzzer into corpus/.
set -euo pipefail
cd "$(dirname "$0")"
mkdir -p corpus
python3 - <<'PY'
import math, struct
def wav(name, rate, ch, bits, frames, extra_before=b"", extra_after=b""):
    bps = (bits + 7) // 8
    data = bytearray()
    for i in range(frames):
        for c in range(ch):
            v = 0.5 * math.sin(2 * math.pi * (440 + 110 * c) * i / rate)
            if bps == 1: data += bytes([int(128 + 127 * v)])
            else: data += int(v * (2 ** (8 * bps - 1) - 1)).to_bytes(bps, "little", signed=True)
    fmt = struct.pack("<HHIIHH", 1, ch, rate, rate * ch * bps, ch * bps, bits)
    body = b"WAVE" + extra_before + b"fmt " + struct.pack("<I", 16) + fmt + b"data" + struct.pack("<I", len(data)) + bytes(data) + extra_after
    open("corpus/" + name, "wb").write(b"RIFF" + struct.pack("<I", len(body)) + body)
wav("stereo16.wav", 44100, 2, 16, 1500)
wav("mono8.wav", 32000, 1, 8, 1200)
wav("six24.wav", 48000, 6, 24, 400, extra_before=b"JUNK" + struct.pack("<I", 4) + b"abcd",
    extra_after=b"LIST" + struct.pack("<I", 6) + b"INFOab")
PY
