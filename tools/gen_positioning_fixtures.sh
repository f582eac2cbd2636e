#!/bin/sh
# Regenerates the positioning fixtures with gfortran (an independent
# writer).  Run from anywhere; writes into tests/fixtures/positioning.
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
dir="$here/tests/fixtures/positioning"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fc=${FC:-gfortran}
$fc -o "$work/w" "$dir/pos_write.f90"
$fc -fconvert=big-endian -o "$work/w_be" "$dir/pos_write.f90"
cd "$dir"
"$work/w" pos_le.bin
"$work/w_be" pos_be.bin
