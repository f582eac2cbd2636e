#!/usr/bin/env python3
"""Regenerates tests/fixtures/nml_write/gfortran_nml_write.txt.

Compiles tools/gfortran_nml_write.f90, which writes a few namelist groups
(integers and logicals of every kind, arrays with repeated values,
character values under each DELIM=, reals with NaN and infinities, complex
values, arrays of derived type nested three deep), and stores what it
writes.  The test reads the same groups back from this library's output
and compares them object by object, blanks aside.

Usage: tools/gen_nml_write.py   (from anywhere; needs gfortran)
"""
import os
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
SRC = os.path.join(ROOT, "tools", "gfortran_nml_write.f90")
OUT = os.path.join(ROOT, "tests", "fixtures", "nml_write", "gfortran_nml_write.txt")


def main():
    with tempfile.TemporaryDirectory() as tmp:
        exe = os.path.join(tmp, "nml_write")
        subprocess.run(["gfortran", "-O0", "-o", exe, SRC], check=True)
        text = subprocess.run([exe], check=True, capture_output=True, text=True).stdout
    os.makedirs(os.path.dirname(OUT), exist_ok=True)
    with open(OUT, "w") as f:
        f.write(text)
    print("wrote", OUT, file=sys.stderr)


if __name__ == "__main__":
    main()
