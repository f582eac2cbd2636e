#!/bin/sh
# Regenerates the record-layout fixtures with gfortran (an independent
# writer).  Run from anywhere; writes into tests/fixtures/records.
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
dir="$here/tests/fixtures/records"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fc=${FC:-gfortran}
$fc -o "$work/fmt_lines" "$dir/fmt_lines.f90"
$fc -o "$work/unf" "$dir/unf_records.f90"
$fc -fmax-subrecord-length=16 -o "$work/unf_sub" "$dir/unf_records.f90"
$fc -fconvert=big-endian -o "$work/unf_be" "$dir/unf_records.f90"
$fc -o "$work/direct" "$dir/direct.f90"
cd "$dir"
"$work/fmt_lines" fmt_lf.txt lf
"$work/fmt_lines" fmt_crlf.txt crlf
"$work/unf" unf_le.bin
"$work/unf_sub" unf_sub16.bin
"$work/unf_be" unf_be.bin
"$work/direct" direct_unf.bin direct_fmt.txt
