#!/bin/sh
# Regenerates tests/fixtures/real_edit/gfortran_real_edit.txt with gfortran.
# Usage: tools/gen_gfortran_real_edit.sh   (from the repository root)
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
gfortran -O0 -o "$tmp/real_edit" "$root/tools/gfortran_real_edit.f90"
{
  echo "# F, E, D, ES and EN fields written by $(gfortran --version | head -1)"
  echo "# kind bits edit w d e k sign round |field|   (round -- = default)"
  "$tmp/real_edit"
} > "$root/tests/fixtures/real_edit/gfortran_real_edit.txt"
