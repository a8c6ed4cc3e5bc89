#!/usr/bin/env bash
# Seeds for writer_fuzz.cpp: one sensible call sequence per output format. Byte 0 switches WMA
# on (bit 0); then triples (op, a, b): op 0..3 set a format, 4 opens, 5 sets the input format,
# 6 writes a block of a*16 + b%3 values (the values follow), 7 closes (a even) or drops (a odd).
set -euo pipefail
cd "$(dirname "$0")/corpus/writer"
block() { printf '\x06\x10\x00'; head -c 256 /dev/zero | tr '\0' '\x21'; }
{ printf '\x01\x00\x07\x0a\x04\x00\x00\x05\x07\x02'; block; block; printf '\x07\x00\x00'; } > pcm
{ printf '\x01\x01\x07\x0b\x04\x01\x00\x05\x04\x01'; block; printf '\x07\x00\x00'; } > mp3
{ printf '\x01\x02\x07\x03\x04\x02\x00\x05\x07\x02'; block; printf '\x07\x00\x00'; } > ogg
{ printf '\x01\x03\x27\x00\x04\x03\x00\x05\x07\x02'; block; printf '\x07\x00\x00'; } > wma
{ printf '\x01\x01\x07\x0b\x04\x01\x00'; block; printf '\x07\x01\x00\x04\x01\x00'; block; printf '\x00\x07\x0a'; } > dropped
