#!/usr/bin/env python3
"""Writes sv8_tables.cpp: the SV8 prefix-code tables and the analysis window.

The prefix codes are read from the installed libmpcdec static library (its decoder's canonical
tables, named by their symbols) and turned into encoder tables indexed by our symbol numbering.
The analysis window is read from the same library's synthesis window (32 times the analysis
window) and checked entry by entry against the copy in the installed libavcodec.

    python3 gen_tables.py [libmpcdec.a] [libavcodec.so] > sv8_tables.cpp
"""
import glob
import os
import re
import struct
import subprocess
import sys
import tempfile

LIBMPCDEC = sys.argv[1] if len(sys.argv) > 1 else "/usr/lib/x86_64-linux-gnu/libmpcdec.a"
LIBAVCODEC = sys.argv[2] if len(sys.argv) > 2 else sorted(glob.glob("/usr/lib/x86_64-linux-gnu/libavcodec.so.*"))[0]

LICENCE = """\
// The prefix-code tables and the window coefficients below are data read from libmpcdec:
//   Copyright (c) 2005-2008, The Musepack Development Team
//   Redistribution and use in source and binary forms, with or without modification, are
//   permitted provided that the following conditions are met:
//   * Redistributions of source code must retain the above copyright notice, this list of
//     conditions and the following disclaimer.
//   * Redistributions in binary form must reproduce the above copyright notice, this list of
//     conditions and the following disclaimer in the documentation and/or other materials
//     provided with the distribution.
//   * Neither the name of the The Musepack Development Team nor the names of its contributors
//     may be used to endorse or promote products derived from this software without specific
//     prior written permission.
//   THIS SOFTWARE IS PROVIDED BY THE COPYRIGHT HOLDERS AND CONTRIBUTORS "AS IS" AND ANY
//   EXPRESS OR IMPLIED WARRANTIES, INCLUDING, BUT NOT LIMITED TO, THE IMPLIED WARRANTIES OF
//   MERCHANTABILITY AND FITNESS FOR A PARTICULAR PURPOSE ARE DISCLAIMED. IN NO EVENT SHALL THE
//   COPYRIGHT OWNER OR CONTRIBUTORS BE LIABLE FOR ANY DIRECT, INDIRECT, INCIDENTAL, SPECIAL,
//   EXEMPLARY, OR CONSEQUENTIAL DAMAGES (INCLUDING, BUT NOT LIMITED TO, PROCUREMENT OF
//   SUBSTITUTE GOODS OR SERVICES; LOSS OF USE, DATA, OR PROFITS; OR BUSINESS INTERRUPTION)
//   HOWEVER CAUSED AND ON ANY THEORY OF LIABILITY, WHETHER IN CONTRACT, STRICT LIABILITY, OR
//   TORT (INCLUDING NEGLIGENCE OR OTHERWISE) ARISING IN ANY WAY OUT OF THE USE OF THIS
//   SOFTWARE, EVEN IF ADVISED OF THE POSSIBILITY OF SUCH DAMAGE.
"""


def rodata_objects(member):
    """(bytes of .rodata, {name: (offset, size)}) of one member of the static library."""
    with tempfile.TemporaryDirectory() as tmp:
        subprocess.check_call(["ar", "x", os.path.abspath(LIBMPCDEC), member], cwd=tmp)
        obj = os.path.join(tmp, member)
        raw = os.path.join(tmp, "rodata.bin")
        subprocess.check_call(["objcopy", "-O", "binary", "--only-section=.rodata", obj, raw])
        data = open(raw, "rb").read()
        table = subprocess.check_output(["objdump", "-t", obj]).decode()
    objects = {}
    for line in table.splitlines():
        m = re.match(r"([0-9a-f]+)\s+l\s+O\s+\.rodata\s+([0-9a-f]+)\s+(\S+)$", line)
        if m:
            objects[m.group(3)] = (int(m.group(1), 16), int(m.group(2), 16))
    return data, objects


def canonical_codes(data, objects, name, count):
    """{decoder symbol: (code, length)} of one canonical table.

    Each entry of the decoder's table is (lowest code of a length, left-aligned in 16 bits;
    length; symbol base): a code c of that length stands for sym[base - c].
    """
    off, size = objects["mpc_huff_" + name]
    entries = [struct.unpack_from("<HBB", data, off + 4 * i) for i in range(size // 4)]
    soff, _ = objects["mpc_sym_" + name]
    syms = struct.unpack_from("<%db" % 256, data + bytes(256), soff)
    codes = {}
    upper = 1 << 16
    for first, length, base in entries:
        if length == 0:
            continue
        lo, hi = first >> (16 - length), upper >> (16 - length)
        for c in range(lo, hi):
            s = syms[base - c]
            if s in codes:
                sys.exit("%s: symbol %d twice" % (name, s))
            codes[s] = (c, length)
        upper = first
    if len(codes) != count:
        sys.exit("%s: %d symbols, expected %d" % (name, len(codes), count))
    kraft = sum(2.0 ** -l for _, l in codes.values())
    if abs(kraft - 1.0) > 1e-12:
        sys.exit("%s: not a complete prefix code" % name)
    return codes


def nibbles(s):
    low = s & 15
    high = (s >> 4) & 15
    return (low - 16 if low > 7 else low), (high - 16 if high > 7 else high)


# (our name, decoder table, entries, our symbol from the decoder's)
TABLES = [
    ("kBandCount", "Bands", 33, lambda s: s),
    ("kResolution0", "Res_1", 17, lambda s: s),
    ("kResolution1", "Res_2", 17, lambda s: s),
    ("kReuseOne", "SCFI_1", 4, lambda s: s),
    ("kReuseBoth", "SCFI_2", 16, lambda s: s),
    ("kScfDifference", "DSCF_1", 64, lambda s: s),
    ("kScfFirst", "DSCF_2", 65, lambda s: s),
    ("kQ1Count", "Q1", 19, lambda s: s),
    ("kQ2First", "Q2_1", 125, lambda s: s),
    ("kQ2Second", "Q2_2", 125, lambda s: s),
    # Two signed 4-bit values: the first sample of the pair in the low nibble.
    ("kQ3", "Q3", 49, lambda s: (nibbles(s)[0] + 3) + 7 * (nibbles(s)[1] + 3)),
    ("kQ4", "Q4", 81, lambda s: (nibbles(s)[0] + 4) + 9 * (nibbles(s)[1] + 4)),
    # Signed values: our symbol is the level (value + largest magnitude).
    ("kQ5First", "Q5_1", 15, lambda s: s + 7),
    ("kQ5Second", "Q5_2", 15, lambda s: s + 7),
    ("kQ6First", "Q6_1", 31, lambda s: s + 15),
    ("kQ6Second", "Q6_2", 31, lambda s: s + 15),
    ("kQ7First", "Q7_1", 63, lambda s: s + 31),
    ("kQ7Second", "Q7_2", 63, lambda s: s + 31),
    ("kQ8First", "Q8_1", 127, lambda s: s + 63),
    ("kQ8Second", "Q8_2", 127, lambda s: s + 63),
    # The top bits of the level; the decoder keeps them as a signed byte.
    ("kQ9Up", "Q9up", 256, lambda s: s & 255),
]


def window(member_data, objects):
    off, size = objects["Di_opt"]
    if size != 2048:
        sys.exit("synthesis window: unexpected size")
    d = struct.unpack_from("<512f", member_data, off)
    # Stored as 32 rows of 16: row r, column k holds entry r + 32 k.
    synth = [0.0] * 512
    for r in range(32):
        for k in range(16):
            synth[r + 32 * k] = d[16 * r + k]
    # The synthesis window is the analysis window times 32, in steps of 2^-16.
    fixed = [round(x * 65536) for x in synth]
    if any(abs(f - x * 65536) > 1e-6 for f, x in zip(fixed, synth)):
        sys.exit("synthesis window: not in steps of 2^-16")
    blob = open(LIBAVCODEC, "rb").read()
    if blob.find(struct.pack("<257i", *fixed[:257])) < 0:
        sys.exit("analysis window: entries 0..256 not found in " + LIBAVCODEC)
    for i in range(1, 512):
        if i % 64 and fixed[512 - i] != -fixed[i]:
            sys.exit("analysis window: symmetry broken at %d" % i)
    return fixed


def main():
    data, objects = rodata_objects("huffman.o")
    out = []
    out.append("// Generated by gen_tables.py from the installed libmpcdec; do not edit.")
    out.append(LICENCE.rstrip("\n"))
    out.append('#include "controls/Ostrafen/tables/sv8_tables.h"')
    out.append("")
    out.append("namespace pl::ostrafen::tables {")
    out.append("")
    for ours, theirs, count, conv in TABLES:
        codes = canonical_codes(data, objects, theirs, count)
        mine = {}
        for s, cl in codes.items():
            k = conv(s)
            if k in mine or not 0 <= k < count:
                sys.exit("%s: symbol %d does not map" % (theirs, s))
            mine[k] = cl
        out.append("const PrefixCode %s[%d] = {" % (ours, count))
        row = []
        for k in range(count):
            row.append("{%d, %d}" % mine[k])
            if len(row) == 8:
                out.append("    " + ", ".join(row) + ",")
                row = []
        if row:
            out.append("    " + ", ".join(row) + ",")
        out.append("};")
        out.append("")
    sdata, sobjects = rodata_objects("synth_filter.o")
    fixed = window(sdata, sobjects)
    out.append("// The analysis window in units of 2^-21 (entry i is C[i] * 2^21).")
    out.append("const int32_t kAnalysisWindow[512] = {")
    for i in range(0, 512, 8):
        out.append("    " + ", ".join(str(v) for v in fixed[i:i + 8]) + ",")
    out.append("};")
    out.append("")
    out.append("}  // namespace pl::ostrafen::tables")
    print("\n".join(out))


main()
