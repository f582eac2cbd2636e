#!/usr/bin/env python3
"""Regenerates tests/fixtures/lis_read/gfortran_lis_read.txt.

Makes a few hundred list-directed input cases (values, null values, repeat
counts, slashes, delimited and undelimited character values, logical and
complex values, values over several records, DECIMAL='COMMA', bad values and
too few values), has gfortran read each with one READ (u, *) of a fixed list
(tools/gfortran_lis_read.f90) and stores the records with the outcome: the
IOSTAT= class and each item's bytes, '*' for an item the READ left as it was.
A true logical is stored as all ones here, so gfortran's 1 is written so.

Left out, as the standard leaves them to the processor and this library
takes them where gfortran refuses them: a real value for an INTEGER item, a
number for a LOGICAL item and a single number for a COMPLEX item; and NaN,
whose sign bit the standard does not fix.  Also left out, as gfortran reads
them against the standard's rules: a logical value spelt as a word (Tuesday,
true), a separator at the start of a record under DECIMAL='COMMA', a record
that holds only a separator, and a statement whose first value is a null
value in a record after the first.

Usage: tools/gen_lis_read.py   (from anywhere; needs gfortran)
"""
import os
import random
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
OUT = os.path.join(ROOT, "tests", "fixtures", "lis_read", "gfortran_lis_read.txt")

rng = random.Random(20261231)

# list name -> item kinds, as the Fortran program declares them
LISTS = {
    "i4x3": ["i4", "i4", "i4"],
    "i8x2": ["i8", "i8"],
    "i2i1": ["i2", "i1"],
    "r8x3": ["r8", "r8", "r8"],
    "r4x2": ["r4", "r4"],
    "r16": ["r16"],
    "c16x2": ["c16", "c16"],
    "c8": ["c8"],
    "l4x3": ["l4", "l4", "l4"],
    "ch6x2": ["ch6", "ch6"],
    "ch3x3": ["ch3", "ch3", "ch3"],
    "mix": ["i4", "r8", "ch6", "l4", "c16"],
}
BITS = {"i1": 8, "i2": 16, "i4": 32, "i8": 64}


def int_text(kind):
    b = BITS[kind]
    lo, hi = -(2 ** (b - 1)), 2 ** (b - 1) - 1
    v = rng.choice([0, 1, -1, lo, hi, rng.randint(lo, hi), rng.randint(-1000, 1000)])
    if v == -77:
        v = 77
    s = str(v)
    r = rng.random()
    if r < 0.1 and v >= 0:
        s = "+" + s
    elif r < 0.2:
        s = s.replace("-", "-00") if v < 0 else "00" + s
    return s


def real_text(comma=False):
    form = rng.randrange(9)
    digits = "".join(rng.choice("0123456789") for _ in range(rng.randint(1, 20)))
    cut = rng.randint(0, len(digits))
    mant = digits[:cut] + "." + digits[cut:]
    if form == 0:
        s = digits
    elif form == 1:
        s = mant
    elif form in (2, 3, 4):
        s = mant + rng.choice("eEdD") + rng.choice(["", "+", "-"]) + str(rng.randint(0, 330))
    elif form == 5:
        s = rng.choice(["1e400", "-1e400", "4.9e-324", "2.4703282292062328e-324", "2.2250738585072011e-308",
                        "1.7976931348623157e308", "1.7976931348623158e308", "3.4028235e38", "1.17549435e-38",
                        "0.1", "0.3", "1e23", "8.589973e9", "9007199254740993", "5e-1", "1.00000017881393432617187499"])
    elif form == 6:
        s = rng.choice(["Inf", "-Infinity", "infinity", "+INF", "0", "-0", "0.0", "-.0e0", ".5", "5.", "-5."])
    elif form == 7:
        s = str(rng.randint(1, 99)) + "." + str(rng.randint(0, 99)) + "e" + str(rng.randint(-40, 40))
    else:
        s = "%.17g" % rng.uniform(-1e6, 1e6)
        if "." not in s and "e" not in s:
            s += ".0"
    if rng.random() < 0.2 and not s[0] in "+-" and s[0].isdigit():
        s = rng.choice("+-") + s
    if s in ("-77", "-77.", "-77.0"):
        s = "77"
    if comma:
        s = s.replace(".", ",")
    return s


def logical_text():
    return rng.choice(["T", "F", "t", "f", ".TRUE.", ".FALSE.", ".true.", ".false.", ".T", ".F", ".t.",
                       ".TRUE.x", ".Fy"])


WORDS = ["abc", "x", "hello", "a'b", "ab\"c", "A1B2", "longer_word", "z9", "q", "(x)", "-3*", "n+1"]


def char_text():
    r = rng.random()
    body = rng.choice(["abc", "it's", 'say "hi"', "", "  lead", "trail  ", "a,b", "a/b", "x y z", "abcdefgh",
                       "''", '""', "1*2"])
    if r < 0.4:
        return "'" + body.replace("'", "''") + "'"
    if r < 0.75:
        return '"' + body.replace('"', '""') + '"'
    return rng.choice(WORDS)


def complex_text(comma=False):
    sep = ";" if comma else ","
    re, im = real_text(comma), real_text(comma)
    sp = lambda: rng.choice(["", " ", "  ", "\n", " \n "])
    return "(" + sp() + re + sp() + sep + sp() + im + sp() + ")"


def value_text(kind, comma=False):
    if kind in BITS:
        return int_text(kind)
    if kind[0] == "r":
        return real_text(comma)
    if kind.startswith("ch"):
        return char_text()
    if kind[0] == "c":
        return complex_text(comma)
    if kind[0] == "l":
        return logical_text()
    return char_text()


def bad_text(kind):
    if kind in BITS:
        return rng.choice(["abc", "12abc", "1-2", "--1", "+", "'5'", "9" * 25, "1.5.5"])
    if kind[0] == "r" or (kind[0] == "c" and not kind.startswith("ch")):
        return rng.choice(["1.5e", "1.2.3", "abc", "-", "1e+", "1.5x", "'1.5'"])
    if kind[0] == "l":
        return rng.choice(["x", "'T'", "yes"])
    return None


def separator(comma=False):
    s = ";" if comma else ","
    return rng.choice([" ", "  ", s, s + " ", " " + s + " ", "\n", s + "\n", "\n" + s + " ", "\t"])


def make_case():
    name = rng.choice(list(LISTS))
    kinds = LISTS[name]
    comma = name in ("r8x3", "c16x2", "i4x3", "mix") and rng.random() < 0.15
    sepc = ";" if comma else ","
    tokens = []  # None: a null value
    i = 0
    n = len(kinds)
    want_bad = rng.random() < 0.08
    bad = False
    while i < n + rng.choice([0, 0, 0, 1, -1]):
        kind = kinds[i % n] if i < n else kinds[-1]
        r = rng.random()
        if r < 0.1:
            tokens.append(None)
            i += 1
        elif r < 0.18 and i + 1 < n and kinds[i + 1] == kind:
            k = rng.randint(2, n - i)
            tokens.append("%d*" % k + ("" if rng.random() < 0.3 else value_text(kind, comma)))
            i += k
        elif r < 0.21:
            tokens.append("/")
            break
        elif want_bad and bad_text(kind) is not None and rng.random() < 0.5:
            tokens.append(bad_text(kind))
            want_bad = False
            bad = True
            i += 1
        else:
            t = value_text(kind, comma)
            # in a mixed list an undelimited word would shift the items
            while name == "mix" and kind.startswith("ch") and t[0] not in "'\"":
                t = value_text(kind, comma)
            tokens.append(t)
            i += 1
    text = ""
    for j, t in enumerate(tokens):
        if j:
            sep = separator(comma)
            # a null value needs the separator on both sides
            if (t is None or tokens[j - 1] is None) and sepc not in sep:
                sep = sepc
            text += sep
        if t is None:
            if j == 0:
                text += sepc if len(tokens) == 1 else ""
        else:
            text += t
    recs = [r.rstrip(" ") for r in text.split("\n")]
    return name, ("COMMA" if comma else "POINT"), recs, bad


# A few fixed cases from the standard's own examples.
FIXED = [
    ("i4x3", "POINT", ["1,,3"]),
    ("i4x3", "POINT", [",5"]),
    ("i4x3", "POINT", ["3*7"]),
    ("i4x3", "POINT", ["2*,5"]),
    ("i4x3", "POINT", ["3*"]),
    ("i4x3", "POINT", ["1,2,", ",4"]),
    ("i4x3", "POINT", ["1,2", ",3"]),
    ("i4x3", "POINT", ["1 2", "3"]),
    ("i4x3", "POINT", ["1 2 /"]),
    ("i4x3", "POINT", ["1"]),
    ("i4x3", "POINT", ["abc"]),
    ("ch6x2", "POINT", ["'It''s' \"a\"\"b\""]),
    ("ch6x2", "POINT", ["'abc", "def' x"]),
    ("ch6x2", "POINT", ["abc,def"]),
    ("l4x3", "POINT", ["T F .TRUE."]),
    ("l4x3", "POINT", [".false. t Tuesday"]),
    ("c16x2", "POINT", ["(1.5, -2)", "(3,", "4)"]),
    ("r8x3", "COMMA", ["1,5;2,5;3"]),
    ("c16x2", "COMMA", ["(1,5;-2) (3;4)"]),
]

def sentinel(kind):
    import struct
    if kind in BITS:
        return (-77 & ((1 << BITS[kind]) - 1)).to_bytes(BITS[kind] // 8, "little").hex().upper()
    if kind == "r4":
        return struct.pack("<f", -77.0).hex().upper()
    if kind == "r8":
        return struct.pack("<d", -77.0).hex().upper()
    if kind == "c8":
        return (struct.pack("<f", -77.0) * 2).hex().upper()
    if kind == "c16":
        return (struct.pack("<d", -77.0) * 2).hex().upper()
    if kind == "r16":
        return None  # compared as printed; the sentinel is fixed below
    if kind == "l4":
        return "05000000"
    n = int(kind[2:])
    return ("#" * n).encode().hex().upper()


def gfortran_differs(name, dec, recs):
    sepc = ";" if dec == "COMMA" else ","
    if dec == "COMMA" and any(r.lstrip(" \t")[:1] in (",", ";") for r in recs[1:]):
        return True
    if any(r.strip(" \t") == sepc for r in recs):
        return True
    text = "\n".join(recs).lstrip(" \t\n")
    first = "\n".join(recs).index(text[0]) if text else 0
    return bool(text) and text[0] == sepc and "\n" in "\n".join(recs)[:first]


def main():
    cases = [c + (True,) for c in FIXED]
    seen = set(repr(c) for c in cases)
    while len(cases) < 520:
        c = make_case()
        if repr(c) not in seen and not gfortran_differs(*c[:3]):
            seen.add(repr(c))
            cases.append(c)
    with tempfile.TemporaryDirectory() as tmp:
        exe = os.path.join(tmp, "lis_read")
        subprocess.run(["gfortran", "-O0", "-w", "-o", exe, os.path.join(ROOT, "tools", "gfortran_lis_read.f90")],
                       check=True)
        feed = []
        for name, dec, recs, _ in cases:
            feed.append("%s %s %d" % (name, dec, len(recs)))
            feed.extend(">" + r for r in recs)
        out = subprocess.run([exe], input="\n".join(feed) + "\n", capture_output=True, text=True,
                             check=True).stdout.splitlines()
    if len(out) != len(cases):
        sys.exit("expected %d result lines, got %d" % (len(cases), len(out)))
    # Cases that gfortran rejects though they were not made bad lean on what
    # the standard leaves open (see above): left out.
    kept = [(c[:3], o) for c, o in zip(cases, out) if c[3] or not o.startswith("err")]
    # the REAL(16) sentinel as gfortran stores -77
    # binary128 -77: sign 1, exponent 16383+6, fraction .203125
    r16_sentinel = ((1 << 127) | ((16383 + 6) << 112) | (0x3400 << 96)).to_bytes(16, "little").hex().upper()
    os.makedirs(os.path.dirname(OUT), exist_ok=True)
    with open(OUT, "w") as f:
        f.write("# list-directed READ cases and what gfortran %s reads; made by tools/gen_lis_read.py\n"
                % subprocess.run(["gfortran", "-dumpversion"], capture_output=True, text=True).stdout.strip())
        f.write("# case <list> <POINT|COMMA> <records>, the records after '>', then the IOSTAT= class and\n")
        f.write("# each item's bytes in storage order ('*': left as it was)\n")
        for (name, dec, recs), res in kept:
            fields = res.split()
            kinds = LISTS[name]
            vals = []
            for kind, v in zip(kinds, fields[1:]):
                s = r16_sentinel if kind == "r16" else sentinel(kind)
                if v == s:
                    vals.append("*")
                elif kind == "l4":
                    vals.append("FFFFFFFF" if int(v[:2], 16) & 1 else "00000000")
                else:
                    vals.append(v)
            f.write("case %s %s %d\n" % (name, dec, len(recs)))
            for r in recs:
                f.write(">" + r + "\n")
            f.write("want %s %s\n" % (fields[0], " ".join(vals)))


if __name__ == "__main__":
    main()
