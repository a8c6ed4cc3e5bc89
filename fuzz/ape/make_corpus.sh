#!/usr/bin/env bash
# Makes the seed corpus: tiny WAV files (16-bit stereo, 8-bit mono with an odd length and a
# LIST chunk after the samples, 24-bit mono, silence), each behind the fuzz target's mode byte.
set -euo pipefail
cd "$(dirname "$0")"
mkdir -p corpus
python3 - <<'PY'
import math, struct
def wav(name, mode, ch, bits, n, silent=False, tail=b''):
    frames = b''
    for i in range(n):
        for c in range(ch):
            v = 0 if silent else int(math.sin(i * 0.05 * (c + 1)) * (2 ** (bits - 1) - 1) * 0.8)
            frames += (v + 128).to_bytes(1, 'little') if bits == 8 else v.to_bytes(bits // 8, 'little', signed=True)
    pad = b'\0' if len(frames) % 2 else b''
    body = b'WAVEfmt ' + struct.pack('<IHHIIHH', 16, 1, ch, 8000, 8000 * ch * bits // 8, ch * bits // 8, bits) \
        + b'data' + struct.pack('<I', len(frames)) + frames + pad + tail
    open(f'corpus/{name}', 'wb').write(bytes([mode]) + b'RIFF' + struct.pack('<I', len(body)) + body)
wav('s16', 0x01, 2, 16, 600)
wav('u8-list', 0x02, 1, 8, 301, tail=b'LIST\x0e\0\0\0INFOISFT\x02\0\0\0x\0')
wav('s24-stop', 0x07, 1, 24, 300)
wav('silence', 0x00, 2, 16, 200, silent=True)
PY
