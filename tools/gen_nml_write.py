#!/usr/bin/env python3
"""Regenerates tests/fixtures/nml_write/gfortran_nml_write.txt and
tests/fixtures/nml_read/gfortran_nml_read.txt.

Compiles tools/gfortran_nml_write.f90, which writes a few namelist groups
(integers and logicals of every kind, arrays with repeated values,
character values under each DELIM=, reals with NaN and infinities, complex
values, arrays of derived type nested three deep), and stores what it
writes.  The test reads the same groups back from this library's output
and compares them object by object, blanks aside.

Compiles tools/gfortran_nml_read.f90 too, which writes one group (reals that
need correct rounding to read back, the extremes of the integers, logicals,
character values with quotes and blanks, a complex value) under
DELIM='APOSTROPHE' and DELIM='QUOTE', then the bits of its reals in
hexadecimal; the namelist READ test reads both groups and compares the
values bit for bit.

Usage: tools/gen_nml_write.py   (from anywhere; needs gfortran)
"""
import os
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
PROGRAMS = ("nml_write", "nml_read")


def main():
    for name in PROGRAMS:
        src = os.path.join(ROOT, "tools", "gfortran_" + name + ".f90")
        out = os.path.join(ROOT, "tests", "fixtures", name, "gfortran_" + name + ".txt")
        with tempfile.TemporaryDirectory() as tmp:
            exe = os.path.join(tmp, name)
            subprocess.run(["gfortran", "-O0", "-o", exe, src], check=True)
            text = subprocess.run([exe], check=True, capture_output=True, text=True).stdout
        os.makedirs(os.path.dirname(out), exist_ok=True)
        with open(out, "w") as f:
            f.write(text)
        print("wrote", out, file=sys.stderr)


if __name__ == "__main__":
    main()
