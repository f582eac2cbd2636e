#!/usr/bin/env python3
"""Regenerates tests/fixtures/fmt_write/gfortran_fmt_write.txt.

Makes a few thousand (format, value) cases of explicit-width output editing,
has gfortran write each into a character variable (tools/gfortran_fmt_write.f90)
and stores case and field side by side.  Left out, as gfortran does not fix
them the way this library does: values on the F/E boundaries of G editing,
negative values that round to zero (no minus sign here), EX and width-less
numeric descriptors; and tiny values under RU and RD, which gfortran rounds
to zero against the direction asked for.

Usage: tools/gen_fmt_write.py   (from anywhere; needs gfortran)
"""
import os
import random
import re
import struct
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
OUT = os.path.join(ROOT, "tests", "fixtures", "fmt_write", "gfortran_fmt_write.txt")

rng = random.Random(20261231)


def hex64(v):
    return "%016X" % (v & 0xFFFFFFFFFFFFFFFF)


def r8bits(x):
    return struct.unpack("<Q", struct.pack("<d", x))[0]


def r4bits(x):
    return struct.unpack("<I", struct.pack("<f", x))[0]


def ints():
    base = [0, 1, -1, 7, -12, 42, 99, 100, -100, 255, 1000, 12345, -32768, 32767,
            2147483647, -2147483648, 123456789]
    return base + [rng.randint(-10**9, 10**9) for _ in range(20)]


def int_cases():
    out = []
    for v in ints():
        for kind, lo, hi in (("I4", -2**31, 2**31 - 1), ("I8", -2**63, 2**63 - 1),
                             ("I2", -2**15, 2**15 - 1), ("I1", -128, 127)):
            if not lo <= v <= hi:
                continue
            for f in ("I1", "I3", "I5", "I8", "I12", "I5.3", "I8.6", "I3.0", "SP,I6", "SS,I6",
                      "Z8", "Z4.2", "Z12.10", "O12", "O6.4", "B20", "B33", "B12.10"):
                if f[0] in "ZOB" and v < 0 and kind != "I4":
                    continue
                out.append((kind, hex64(v), "(" + f + ")"))
    out.append(("I8", hex64(-9223372036854775808), "(I21)"))
    out.append(("I8", hex64(9223372036854775807), "(Z17)"))
    return out


def real_values():
    vals = [1.0, 1.5, -2.5, 0.1, 0.125, 3.14159265358979, 1.0e10, 1.0e-10, 123456.789,
            -0.001234, 9.999, 0.5, 2.0**60, 1.0e300, 1.0e-300, 7.0e22, 65504.0]
    for _ in range(24):
        m = rng.uniform(1.0, 9.99)
        e = rng.randint(-30, 30)
        s = rng.choice((1, -1))
        vals.append(s * m * 10.0**e)
    return vals


def g_safe(x, d):
    """True when x is clearly inside one decade of G's F/E choice."""
    ax = abs(x)
    if ax == 0:
        return False
    import math
    e = math.floor(math.log10(ax))
    m = ax / 10.0**e
    # Away from the points where rounding to d digits changes the decade.
    return 1.05 < m < 9.0 and -5 < e < 12


def real_cases():
    out = []
    fmts = ["F10.3", "F12.5", "F8.0", "F6.2", "F20.10", "F4.1", "E12.4", "E15.7", "E10.2",
            "E14.4E3", "E12.4E1", "D14.5", "D20.12", "ES12.5", "ES16.8", "ES10.2E3", "EN12.3",
            "EN16.6", "EN14.4E3", "1PE12.4", "2PE14.5", "-1PE12.4", "3PF12.3", "-2PF10.3",
            "SP,F9.3", "SP,E13.5", "SP,ES12.4", "1PF10.3", "F3.0", "E9.3", "E25.17", "ES24.16"]
    gfmts = ["G12.4", "G15.6", "G10.3", "G14.5E3", "G20.10", "SP,G13.5", "1PG13.5"]
    rfmts = ["RU,F10.3", "RD,F10.3", "RZ,F10.3", "RN,F10.3", "RU,E12.4", "RD,E12.4",
             "RZ,ES12.4", "RC,F10.3", "DC,F10.3", "DC,E12.4"]
    for x in real_values():
        for kind in ("R8", "R4"):
            if kind == "R4":
                if abs(x) > 3e38 or (x != 0 and abs(x) < 1e-37):
                    continue
                bits = r4bits(x)
                y = struct.unpack("<f", struct.pack("<I", bits))[0]
            else:
                bits = r8bits(x)
                y = x
            for f in fmts + rfmts:
                out.append((kind, hex64(bits), "(" + f + ")"))
            for f in gfmts:
                d = int(f.split(".")[-1].split("E")[0])
                if g_safe(y, d):
                    out.append((kind, hex64(bits), "(" + f + ")"))
            for f in ("Z8", "Z16", "B32", "O11") if kind == "R4" else ("Z16", "Z20.18"):
                out.append((kind, hex64(bits), "(" + f + ")"))
    return out


def other_cases():
    out = []
    # Only the lowest bit decides here; gfortran takes every nonzero value as true.
    for v in (0, 1, 3, -1, 4 + 1):
        for f in ("L1", "L4", "L10"):
            out.append(("L4", hex64(v), "(" + f + ")"))
    for s in ("ABC", "HELLO", "X", "FORMATTEDWRITE"):
        for f in ("A", "A1", "A3", "A5", "A10", "A20", "2X,A4", "T5,A3", "A2,TL1,A2",
                  "'<',A,'>'", "3HAB:,A"):
            out.append(("CH", s, "(" + f + ")"))
    for v in (5, -5, 123):
        for f in ("I4,3X,I4", "T10,I3,T1,I3", "I3,TR4,I3", "I2,TL1,I3", "'x=',I4,' y'",
                  "2(I3,1X)", "SP,I3,SS,I3,S,I3", "I3,:,'never'", "5X,I2", "I3,TL10,I2"):
            out.append(("I4", hex64(v), "(" + f + ")"))
    return out


def main():
    cases = int_cases() + real_cases() + other_cases()
    with tempfile.TemporaryDirectory() as tmp:
        exe = os.path.join(tmp, "fmt_write")
        subprocess.run(["gfortran", "-O0", "-o", exe,
                        os.path.join(ROOT, "tools", "gfortran_fmt_write.f90")], check=True)
        text = "".join("%s %s %s\n" % c for c in cases)
        res = subprocess.run([exe], input=text, capture_output=True, text=True, check=True)
        lines = res.stdout.splitlines()
    if len(lines) != len(cases):
        sys.exit("gfortran gave %d lines for %d cases" % (len(lines), len(cases)))
    version = subprocess.run(["gfortran", "--version"], capture_output=True, text=True).stdout
    kept = []
    for (k, v, fm), got in zip(cases, lines):
        field = got[1:-1]
        zero_digits = not any(ch in "123456789" for ch in field.split("E")[0].split("D")[0])
        if k in ("R4", "R8") and zero_digits and not re.search(r"[ZBO]\d", fm):
            bits = int(v, 16)
            neg = bits >> (31 if k == "R4" else 63) & 1
            nonzero = bits & ((1 << (31 if k == "R4" else 63)) - 1)
            # A negative value that rounds to zero: this library writes no
            # minus sign there.
            if neg and "-" in field:
                continue
            # gfortran rounds tiny values to zero under RU and RD as well.
            if nonzero and ("RU," in fm or "RD," in fm):
                continue
        kept.append(((k, v, fm), got))
    with open(OUT, "w") as f:
        f.write("# Explicit-width formatted output written by %s\n" % version.splitlines()[0])
        f.write("# kind value format |field|   (value: 64-bit hex bits, or the CHARACTER text)\n")
        for (k, v, fm), got in kept:
            f.write("%s %s %s %s\n" % (k, v, fm, got))
    print("%d cases" % len(kept))


if __name__ == "__main__":
    main()
