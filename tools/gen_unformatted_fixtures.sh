#!/bin/sh
# Regenerates the unformatted-statement fixtures with gfortran (an
# independent writer).  Run from anywhere; writes into
# tests/fixtures/unformatted.
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
dir="$here/tests/fixtures/unformatted"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fc=${FC:-gfortran}
$fc -o "$work/w" "$dir/uf_write.f90"
$fc -fmax-subrecord-length=64 -o "$work/w_sub" "$dir/uf_write.f90"
$fc -fconvert=big-endian -o "$work/w_be" "$dir/uf_write.f90"
cd "$dir"
"$work/w" seq seq_le.bin
"$work/w_sub" seq seq_sub64.bin
"$work/w_be" seq seq_be.bin
"$work/w" direct direct24.bin
"$work/w" stream stream.bin
