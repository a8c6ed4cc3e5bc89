#!/usr/bin/env bash
# Regenerates the ALAC fixtures: deterministic PCM made here (reference .wav files) and the
# same PCM encoded to ALAC in M4A by the ffmpeg command-line tool, metadata stripped.
# Usage: bash tests/data/alac/make_fixtures.sh   (needs python3 and ffmpeg)
set -euo pipefail
cd "$(dirname "$0")"

# gen.py NAME BITS CHANNELS FRAMES KIND: writes NAME.wav (canonical 44-byte header + PCM).
python3 - <<'PY'
import math, struct

def wav(name, bits, ch, frames, kind):
    seed = 12345
    def rnd():
        nonlocal seed
        seed = (seed * 1103515245 + 12345) & 0x7fffffff
        return seed
    full = (1 << (bits - 1)) - 1
    out = bytearray()
    for i in range(frames):
        for c in range(ch):
            if kind == 'sine':
                # two partials and a slow sweep: compressible, stresses the predictor
                f = 440.0 * (1 + c * 0.5) + i * 0.02
                v = 0.6 * math.sin(2 * math.pi * f * i / 44100.0) + 0.2 * math.sin(2 * math.pi * 3111.0 * i / 44100.0)
                v = int(round(v * full))
            elif kind == 'loud':
                v = int(round(0.999 * full * math.sin(2 * math.pi * (9000.0 + 1000 * c) * i / 44100.0)))
            elif kind == 'noise':
                v = (rnd() % (2 * full + 1)) - full
            elif kind == 'gaps':
                # tone bursts separated by digital silence (zero runs)
                v = 0
                if (i // 1500) % 2 == 1:
                    v = int(round(0.5 * full * math.sin(2 * math.pi * 1000.0 * i / 44100.0)))
                    v += (rnd() % 7) - 3
            v = max(-full - 1, min(full, v))
            out += v.to_bytes(bits // 8, 'little', signed=True)
    rate = 44100
    ba = ch * bits // 8
    hdr = b'RIFF' + struct.pack('<I', 36 + len(out)) + b'WAVEfmt ' + struct.pack('<IHHIIHH', 16, 1, ch, rate, rate * ba, ba, bits) + b'data' + struct.pack('<I', len(out))
    open(name + '.wav', 'wb').write(hdr + out)

wav('s16_stereo_sine', 16, 2, 10000, 'sine')
wav('s16_mono_noise', 16, 1, 5000, 'noise')
wav('s16_stereo_gaps', 16, 2, 9000, 'gaps')
wav('s24_stereo_sine', 24, 2, 6000, 'sine')
wav('s24_mono_gaps', 24, 1, 7001, 'gaps')
wav('s24_stereo_loud', 24, 2, 4096, 'loud')
wav('s24_stereo_noise', 24, 2, 2000, 'noise')
PY

enc() { # enc INPUT OUTPUT [extra ffmpeg options]
  local in=$1 out=$2; shift 2
  ffmpeg -v error -y -i "$in" -map_metadata -1 -fflags +bitexact -flags:a +bitexact \
    -c:a alac "$@" -f ipod -brand "M4A " "$out"
}
enc s16_stereo_sine.wav s16_stereo_sine.m4a
enc s16_stereo_sine.wav s16_stereo_sine_faststart.m4a -movflags +faststart
enc s16_stereo_sine.wav s16_stereo_sine_order2.m4a -min_prediction_order 1 -max_prediction_order 2
enc s16_stereo_sine.wav s16_stereo_sine_order30.m4a -min_prediction_order 30 -max_prediction_order 30
enc s16_mono_noise.wav s16_mono_noise.m4a
enc s16_stereo_gaps.wav s16_stereo_gaps.m4a
enc s24_stereo_sine.wav s24_stereo_sine.m4a
enc s24_mono_gaps.wav s24_mono_gaps.m4a -movflags +faststart
enc s24_stereo_loud.wav s24_stereo_loud.m4a
enc s24_stereo_noise.wav s24_stereo_noise.m4a
# AAC in the same container: must be recognised and refused
ffmpeg -v error -y -f lavfi -i "sine=frequency=440:duration=0.2:sample_rate=44100" \
  -map_metadata -1 -fflags +bitexact -flags:a +bitexact -c:a aac -b:a 32k -f ipod -brand "M4A " aac.m4a
