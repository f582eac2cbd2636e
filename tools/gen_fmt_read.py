#!/usr/bin/env python3
"""Regenerates tests/fixtures/fmt_read/gfortran_fmt_read.txt.

Makes a few thousand (format, field) cases of explicit-width input
conversion, has gfortran READ each field from a character variable
(tools/gfortran_fmt_read.f90) and stores case and result side by side: the
item's bits in hexadecimal, the text of a CHARACTER item, or ERR.

Left out, as gfortran does not fix them the way this library does: values
that overflow the item's kind (gfortran stores an infinity without an error,
here it is an input conversion error); hexadecimal-significand fields
(gfortran rejects them); a period under DC, a sign in B, O and Z fields and
text after a NaN (gfortran takes them); a field of a sign or a point alone;
ties under RC (gfortran rounds them to even); blanks in or after an exponent
under BZ.  A NaN matches any NaN: its sign is the processor's.

Usage: tools/gen_fmt_read.py   (from anywhere; needs gfortran)
"""
import os
import random
import struct
import subprocess
import sys
import tempfile
from decimal import Decimal, getcontext

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
OUT = os.path.join(ROOT, "tests", "fixtures", "fmt_read", "gfortran_fmt_read.txt")

rng = random.Random(20261231)
getcontext().prec = 1200

ROUNDS = ["", "RN,", "RZ,", "RU,", "RD,", "RC,"]


def pad(text, left=None, right=None):
    if left is None:
        left = rng.choice((0, 0, 1, 2, 3))
    if right is None:
        right = rng.choice((0, 0, 0, 1, 2))
    return " " * left + text + " " * right


def rand_double():
    m = rng.uniform(1.0, 10.0)
    e = rng.randint(-40, 40)
    x = m * 10.0 ** e
    return -x if rng.random() < 0.3 else x


def digits_of(x, p, style):
    """x written with p digits after the point, in one of several styles."""
    if style == "f" and abs(x) < 1e15:
        return "%.*f" % (p, x)
    s = "%.*e" % (p, x)
    mant, ex = s.split("e")
    e = int(ex)
    letter = rng.choice(("E", "e", "D", "d", "E", "", "Q"))
    if letter == "":
        return mant + ("%+d" % e if rng.random() < 0.5 else "%+03d" % e)
    return mant + letter + rng.choice(("%+d", "%d", "%+03d", "%03d")) % e


def midpoint_text(bits, fmt):
    """Exact decimal text of the midpoint above a binary32/binary64 value."""
    if fmt == "d":
        x = struct.unpack("<d", struct.pack("<Q", bits))[0]
        y = struct.unpack("<d", struct.pack("<Q", bits + 1))[0]
    else:
        x = struct.unpack("<f", struct.pack("<I", bits))[0]
        y = struct.unpack("<f", struct.pack("<I", bits + 1))[0]
    mid = (Decimal(x) + Decimal(y)) / 2
    s = format(mid, "e")
    return s


def real_cases():
    out = []
    # Plain forms of random values under F, E, D, ES, EN, G.
    for _ in range(1600):
        x = rand_double()
        kind = rng.choice(("R8", "R8", "R4", "R16"))
        p = rng.randint(0, 19 if kind != "R16" else 30)
        text = pad(digits_of(x, p, rng.choice(("f", "e", "e"))))
        w = len(text)
        desc = rng.choice(("F", "E", "D", "ES", "EN", "G"))
        d = rng.randint(0, 9)
        ee = ""
        if desc in ("E", "ES", "EN", "G") and rng.random() < 0.2:
            ee = "E%d" % rng.randint(1, 4)
        if kind == "R4" and abs(x) > 1e37:
            continue
        r = rng.choice(ROUNDS) if rng.random() < 0.4 else ""
        out.append((kind, "(%s%s%d.%d%s)" % (r, desc, w, d, ee), text))
    # Hard roundings: midpoints and values a hair off them, every mode.
    for _ in range(300):
        fmt = rng.choice(("d", "d", "f"))
        if fmt == "d":
            bits = (rng.randint(1, 2046) << 52) | rng.getrandbits(52)
            kind = "R8"
        else:
            bits = (rng.randint(1, 253) << 23) | rng.getrandbits(23)
            kind = "R4"
        s = midpoint_text(bits, fmt)
        mant, ex = s.split("e")
        nd = rng.choice((len(mant), 25, 20, 17))
        mant = mant[:nd]
        tweak = rng.choice(("", "", "1", "0000001", "9"))
        if "." not in mant:
            mant += "."
        text = mant + tweak + "E" + ex
        if len(text) > 120:
            continue
        for r in ("", "RZ,", "RU,", "RD,"):
            out.append((kind, "(%sE%d.0)" % (r, len(text)), text))
    # Subnormals, the smallest values and their halves, the largest values.
    for kind, texts in (
        ("R8", ["4.9406564584124654E-324", "2.4703282292062327E-324", "2.4703282292062328E-324",
                "2.2250738585072011E-308", "2.2250738585072014E-308", "1.7976931348623157E+308",
                "1E-400", "-1E-400", "1.0E-320", "-3.5E-315", "8.98846567431158E307"]),
        ("R4", ["1.4E-45", "7.0064923E-46", "7.0064924E-46", "1.17549435E-38", "1.1754942E-38",
                "3.4028234E38", "1E-50", "-2.5E-42", "3.4028235E+38"]),
        ("R16", ["6.4751751194380251109244389582276466E-4966", "1.18973149535723176508575932662800702E+4932",
                 "3.36210314311209350626267781732175260E-4932", "1E-5000"]),
    ):
        for t in texts:
            for r in ("", "RZ,", "RU,", "RD,") if kind != "R16" else ("", "RZ,"):
                out.append((kind, "(%sE%d.0)" % (r, len(t) + 2), " " + t + " "))
    # Implied decimal point and scale factor, with and without an exponent.
    for _ in range(300):
        n = rng.randint(1, 12)
        digs = "".join(rng.choice("0123456789") for _ in range(n))
        sign = rng.choice(("", "", "-", "+"))
        body = sign + digs
        if rng.random() < 0.3:
            cut = rng.randint(0, n)
            body = sign + digs[:cut] + "." + digs[cut:]
        if rng.random() < 0.3:
            body += rng.choice(("E", "D", "e")) + rng.choice(("", "+", "-")) + str(rng.randint(0, 30))
        text = pad(body)
        d = rng.randint(0, 8)
        k = rng.randint(-4, 4)
        desc = rng.choice(("F", "E", "D", "G", "ES", "EN"))
        kind = rng.choice(("R8", "R4", "R16"))
        out.append((kind, "(%dP,%s%d.%d)" % (k, desc, len(text), d), text))
    # Blanks under BN and BZ, inside the mantissa and the exponent.
    for _ in range(250):
        x = rand_double()
        s = digits_of(x, rng.randint(1, 8), rng.choice(("f", "e")))
        mode = rng.choice(("BN,", "BZ,", ""))
        # Under BZ only the mantissa gets blanks: a blank in or after an
        # exponent would be a digit of it.
        cut = len(s)
        if mode == "BZ,":
            for i, c in enumerate(s[1:], 1):
                if c in "EeDdQq+-":
                    cut = i
                    break
        chars = list(s[:cut])
        for _ in range(rng.randint(1, 3)):
            i = rng.randint(1, len(chars))
            chars.insert(i, " ")
        text = pad("".join(chars) + s[cut:], None, 0 if cut < len(s) else None)
        desc = rng.choice(("F", "E", "E", "G", "D"))
        ee = "E3" if desc == "E" and rng.random() < 0.5 else ""
        out.append((rng.choice(("R8", "R4")), "(%s%s%d.%d%s)" % (mode, desc, len(text), rng.randint(0, 5), ee),
                    text))
    # Decimal comma.
    for _ in range(120):
        x = rand_double()
        s = digits_of(x, rng.randint(1, 10), rng.choice(("f", "e"))).replace(".", ",")
        text = pad(s)
        out.append((rng.choice(("R8", "R4")), "(DC,%s%d.%d)" % (rng.choice(("F", "E", "G")), len(text), 2), text))
    # Names, blank fields, zeros and invalid text.
    specials = ["Inf", "-Inf", "+inf", "Infinity", "-INFINITY", "NaN", "nan", "NAN()", "NaN(1)",
                "", "0", "-0", "-0.0", ".0", "0.", "0E5", "-0E-5", "00000.00000", "1.", ".5",
                "1.2.3", "1..5", "abc", "1.5e", "1.5E+", "1.5E ", "1.5+", "1-", "++1", "1.5x", "1 .5",
                "1.5E1.0", "E5", "Infx", "1.5D+3", "1.5Q-3", "-.5E-1", "5-3", "5+3"]
    for t in specials:
        for kind in ("R8", "R4", "R16"):
            text = pad(t, 1, 1)
            out.append((kind, "(F%d.2)" % len(text), text))
            text = pad(t.rstrip(), 1, 0)   # under BZ a trailing blank would be a digit
            out.append((kind, "(BZ,E%d.2)" % len(text), text))
    # Long digit strings.
    for _ in range(80):
        n = rng.randint(20, 60)
        digs = "".join(rng.choice("0123456789") for _ in range(n))
        cut = rng.randint(1, n - 1)
        text = digs[:cut] + "." + digs[cut:] + "E" + str(rng.randint(-30, 30))
        kind = rng.choice(("R8", "R4", "R16"))
        out.append((kind, "(%sF%d.0)" % (rng.choice(ROUNDS), len(text)), text))
    return out


def int_cases():
    out = []
    limits = {"I1": 8, "I2": 16, "I4": 32, "I8": 64}
    for kind, bits in limits.items():
        lo, hi = -(1 << (bits - 1)), (1 << (bits - 1)) - 1
        vals = [0, 1, -1, 7, -12, 42, lo, hi, lo + 1, hi - 1]
        vals += [rng.randint(lo, hi) for _ in range(60)]
        for v in vals:
            text = pad(str(v) if rng.random() < 0.8 or v < 0 else "+" + str(v))
            desc = rng.choice(("I", "I", "G"))
            m = ".%d" % rng.randint(0, min(5, len(text))) if desc == "G" or rng.random() < 0.3 else ""
            out.append((kind, "(%s%d%s)" % (desc, len(text), m), text))
        # One past the limits: an overflow, never a wrapped value.
        for v in (lo - 1, hi + 1, hi * 10, lo * 10 + 3):
            text = pad(str(v))
            out.append((kind, "(I%d)" % len(text), text))
        # Blanks under BN and BZ.
        for _ in range(30):
            v = rng.randint(0, min(hi, 999999))
            s = list(str(v))
            for _ in range(rng.randint(1, 2)):
                s.insert(rng.randint(1, len(s)), " ")
            text = pad("".join(s), rng.randint(0, 2), rng.randint(0, 2))
            mode = rng.choice(("BN,", "BZ,", ""))
            out.append((kind, "(%sI%d)" % (mode, len(text)), text))
        for t in ["", "-", "+", "1.5", "12x", "1-2", "--1", "1e3", " - 1", "0", "-0", "+0", "0000012"]:
            text = pad(t, 1, 1)
            out.append((kind, "(I%d)" % len(text), text))
        # B, O and Z.
        for _ in range(40):
            v = rng.getrandbits(bits)
            radix = rng.choice(("B", "O", "Z"))
            if radix == "B":
                s = format(v, "b")
            elif radix == "O":
                s = format(v, "o")
            else:
                s = format(v, "X" if rng.random() < 0.5 else "x")
            text = pad(s)
            mode = rng.choice(("", "", "BZ,"))
            out.append((kind, "(%s%s%d)" % (mode, radix, len(text)), text))
        for t in ["1" * (bits + 1), "F" * (bits // 4 + 1), "7" * (bits // 3 + 2), "G", "12 3", "2"]:
            for radix in ("B", "O", "Z"):
                text = pad(t, 1, 0)
                out.append((kind, "(%s%d)" % (radix, len(text)), text))
    for kind in ("R8", "R4"):
        for _ in range(20):
            b = rng.getrandbits(64 if kind == "R8" else 32)
            s = "%X" % b
            out.append((kind, "(Z%d)" % len(s), s))
    return out


def logical_cases():
    out = []
    for t in ["T", "F", "t", "f", ".TRUE.", ".FALSE.", ".t", ".f", "  T", "TRUE", "FALSE", "Tx", "Fabc",
              ".T.", "X", " . ", ".", "1", "0", "  .true", "   f   "]:
        for kind in ("L4", "L1"):
            text = pad(t, 0, 0)
            out.append((kind, "(L%d)" % len(text), text))
            out.append((kind, "(G%d.0)" % len(text), text))
    return out


def char_cases():
    out = []
    for _ in range(80):
        w = rng.randint(1, 12)
        n = rng.randint(1, 12)
        text = "".join(rng.choice("ABCDEFGHIJ xyz.,+-") for _ in range(w))
        if text.strip() == "" or text[-1] == " " or text[0] == " ":
            text = "Q" + text[1:-1] + "Z" if len(text) > 1 else "Q"
        desc = rng.choice(("A%d" % len(text), "G%d.0" % len(text)))
        out.append(("CH%d" % n, "(%s)" % desc, text))
    return out


INFINITIES = {"7F800000", "FF800000", "7FF0000000000000", "FFF0000000000000",
              "7FFF0000000000000000000000000000", "FFFF0000000000000000000000000000"}


def overflowed(line):
    """An infinity from a finite field: an error here, not in gfortran."""
    field = line[line.index("|") + 1:line.rindex("|")]
    return line.split()[-1] in INFINITIES and "inf" not in field.lower()


def main():
    cases = real_cases() + int_cases() + logical_cases() + char_cases()
    with tempfile.TemporaryDirectory() as tmp:
        exe = os.path.join(tmp, "fmt_read")
        subprocess.run(["gfortran", "-O0", "-o", exe, os.path.join(ROOT, "tools", "gfortran_fmt_read.f90")],
                       check=True)
        text = "".join("%s %s |%s|\n" % c for c in cases)
        res = subprocess.run([exe], input=text, capture_output=True, text=True, check=True)
        version = subprocess.run(["gfortran", "--version"], capture_output=True, text=True).stdout.splitlines()[0]
    lines = res.stdout.splitlines()
    if len(lines) != len(cases):
        sys.exit("gfortran gave %d lines for %d cases" % (len(lines), len(cases)))
    lines = [l for l in lines if not overflowed(l)]
    with open(OUT, "w") as f:
        f.write("# Explicit-width formatted input read by %s\n" % version)
        f.write("# kind format |field| result   (result: the item's bits in hex, |text|, or ERR)\n")
        for line in lines:
            f.write(line + "\n")


if __name__ == "__main__":
    main()
