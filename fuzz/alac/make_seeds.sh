#!/usr/bin/env bash
# Regenerates the seed corpus from the ALAC fixtures: whole, truncated and index-damaged containers, and
# frame-mode seeds (description channels and sample size, the 24-byte decoder configuration,
# then the first packets each behind a 2-byte length).
set -euo pipefail
cd "$(dirname "$0")/corpus"
D=../../../tests/data/alac
cp $D/s16_stereo_gaps.m4a gaps16.m4a
cp $D/aac.m4a aac.m4a
head -c 6000 $D/s16_stereo_gaps.m4a > truncated_mdat_first.m4a
head -c 3000 $D/s24_mono_gaps.m4a > truncated_moov_first.m4a
python3 - <<'PY'
import struct
def frames_seed(src, dst, npk):
    d = open(src, 'rb').read()
    cfg_at = d.index(b'alac', d.index(b'stsd') + 20) + 8
    cfg = d[cfg_at:cfg_at + 24]
    j = d.index(b'stsz')
    cnt = struct.unpack('>I', d[j + 12:j + 16])[0]
    sizes = [struct.unpack('>I', d[j + 16 + 4 * k:j + 20 + 4 * k])[0] for k in range(cnt)]
    entry = d.index(b'stsd') + 12
    ch, ss = struct.unpack('>HH', d[entry + 24:entry + 28])
    out = bytes([ch, ss]) + cfg
    off = d.index(b'mdat') + 4
    for s in sizes[:npk]:
        out += struct.pack('>H', s) + d[off:off + s]
        off += s
    open(dst, 'wb').write(out)
# The same container with one index table damaged: sizes zeroed, a chunk placed outside the
# file, the time table's first entry zeroed, the media data header zeroed.
def damaged(dst, atom, at, data, src='gaps16.m4a'):
    d = bytearray(open(src, 'rb').read())
    j = d.index(atom) - 4 + at
    d[j:j + len(data)] = data
    open(dst, 'wb').write(bytes(d))
damaged('index_sizes_zeroed.m4a', b'stsz', 20, bytes(8))
damaged('index_chunk_outside.m4a', b'stco', 16, b'\x7f\xff\x00\x00')
damaged('index_times_zeroed.m4a', b'stts', 16, bytes(8))
damaged('index_mdat_header_zeroed.m4a', b'mdat', 0, bytes(8), '../../../tests/data/alac/s16_stereo_sine_faststart.m4a')
frames_seed('../../../tests/data/alac/s16_stereo_gaps.m4a', 'frames_s16_stereo.bin', 2)
frames_seed('../../../tests/data/alac/s24_mono_gaps.m4a', 'frames_s24_mono.bin', 2)
PY
