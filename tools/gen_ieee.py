#!/usr/bin/env python3
"""The IEEE-module and random-number entries from one table.

Writes include/kestrin_ieee.h (declarations), math/ieee_entries.inc (the
extern "C" wrappers over the typed core of math/) and the IEEE section of
exports.txt.  Run it after changing the table; `--check` fails when a
written file is out of date (a test runs that).
"""
import re
import sys
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
REALS = [4, 8, 16]
PAIRS = [(4, 8), (4, 16), (8, 4), (8, 16), (16, 4), (16, 8)]
ALL_PAIRS = [(k, k) for k in REALS] + PAIRS
INTS = [1, 2, 4, 8]

CTYPE = {'r4': 'float', 'r8': 'double', 'i1': 'int8_t', 'i2': 'int16_t', 'i4': 'int32_t', 'i8': 'int64_t',
         'm128': '__m128', 'm128d': '__m128d', 'm256': '__m256', 'm256d': '__m256d'}
CXX = {4: 'float', 8: 'double', 16: 'kst::ieee::R16'}


def ptype(t):
    """C parameter type of a table type code."""
    exact = {'r16': 'const void *', 'cv': 'const void *', 'v': 'void *', 'cs': 'const char *'}
    if t in exact:
        return exact[t]
    if t.startswith('c'):          # const pointer to a value
        return 'const ' + ('void' if t == 'cr16' else CTYPE[t[1:]]) + ' *'
    if t.startswith('o'):          # pointer to storage written
        return ('void' if t == 'or16' else CTYPE[t[1:]]) + ' *'
    if t.startswith('v'):          # by value
        return CTYPE[t[1:]]
    if t == 'cv':
        return 'const void *'
    if t == 'v':
        return 'void *'
    if t == 'cs':
        return 'const char *'
    return 'const ' + CTYPE[t] + ' *'


def decl(name, res, params):
    ps = []
    if res == 'r16':
        ps.append('void *result')
    for t, n in params:
        p = ptype(t)
        ps.append(p + n if p.endswith('*') else p + ' ' + n)
    ret = {'r16': 'void', 'void': 'void', 'pi4': 'int32_t *'}.get(res) or CTYPE[res]
    sep = '' if ret.endswith('*') else ' '
    # 256-bit vectors cross the call in AVX registers: both sides must know.
    avx = '__attribute__((__target__("avx"))) ' if res in AVX else ''
    return f'{avx}KST_API {ret}{sep}{name}({", ".join(ps) or "void"})'


def load(t, n):
    if t == 'r16':
        return f'kst::ieee::ldq({n})'
    if t in ('r4', 'r8'):
        return f'(*{n})'
    return n


AVX = ('m256', 'm256d')
ENTRIES = []   # (section, name, result, params, expression)
DATA = []      # (section, declaration, definition)


def E(section, name, res, params, expr):
    ENTRIES.append((section, name, res, params, expr))


def rt(k):
    return f'r{k}'


# ---- exception flags, halting, status and modes ----------------------------
S = 'IEEE exception flags, halting, status and modes'
for n, v in [('underflow', 1), ('overflow', 2), ('divide_by_zero', 4), ('invalid', 8), ('inexact', 16)]:
    DATA.append((S, f'ieee_exceptions_mp_ieee_{n}_', 'int32_t', None, str(v)))
DATA.append((S, 'ieee_exceptions_mp_ieee_usual_', 'int32_t', 3, '{2, 4, 8}'))
DATA.append((S, 'ieee_exceptions_mp_ieee_all_', 'int32_t', 5, '{2, 4, 8, 1, 16}'))
E(S, '__for_ieee_get_flag_', 'void', [('ci4', 'flag'), ('oi4', 'value')], 'kst::ieee::get_flag(flag, value)')
E(S, '__for_ieee_set_flag_', 'void', [('ci4', 'flag'), ('ci4', 'value')], 'kst::ieee::set_flag(flag, value)')
E(S, '__for_ieee_get_halting_mode_', 'void', [('ci4', 'flag'), ('oi4', 'value')],
  'kst::ieee::get_halting(flag, value)')
E(S, '__for_ieee_set_halting_mode_', 'void', [('ci4', 'flag'), ('ci4', 'value')],
  'kst::ieee::set_halting(flag, value)')
for op, arg in [('get_status', 'v'), ('set_status', 'cv'), ('store_env', 'v'), ('restore_env', 'cv'),
                ('get_modes', 'v'), ('set_modes', 'cv')]:
    E(S, f'__for_ieee_{op}_', 'void', [(arg, 'image')], f'kst::ieee::{op}(image)')
E(S, 'ieee_dump_fp_status_info', 'void', [('cv', 'image'), ('cs', 'label')], 'kst::ieee::dump(image, label)')
for op in ['flag', 'halting_mode']:
    for k in [1, 2, 8]:
        E(S, f'ieee_exceptions_mp_for_ieee_get_{op}_k{k}_', 'void', [('ci4', 'flag'), (f'oi{k}', 'value')],
          f'kst::ieee::get_wide(__for_ieee_get_{op}_, flag, value)')
        E(S, f'ieee_exceptions_mp_for_ieee_set_{op}_k{k}_', 'void', [('ci4', 'flag'), (f'ci{k}', 'value')],
          f'kst::ieee::set_wide(__for_ieee_set_{op}_, flag, value)')
E(S, 'ieee_exceptions_mp_for_ieee_support_flag_', 'i4', [('ci4', 'flag'), ('cv', 'x')], 'kst::ieee::kTrue')
E(S, 'ieee_exceptions_mp_for_ieee_support_flag_all_', 'i4', [('ci4', 'flag')], 'kst::ieee::kTrue')
E(S, 'ieee_exceptions_mp_for_ieee_support_halting_', 'i4', [('ci4', 'flag')], 'kst::ieee::kTrue')

# ---- IEEE arithmetic operations --------------------------------------------
S = 'IEEE arithmetic operations'
for k in REALS:
    r = rt(k)
    for op in ['next_after', 'max_num', 'min_num', 'max_num_mag', 'min_num_mag', 'rem']:
        E(S, f'__for_ieee_{op}_k{k}_', r, [(r, 'x'), (r, 'y')], f'kst::ieee::{op}($x, $y)')
    E(S, f'__for_ieee_fma_k{k}_', r, [(r, 'a'), (r, 'b'), (r, 'c')], 'kst::ieee::fused($a, $b, $c)')
    E(S, f'__for_ieee_rint_k{k}_', r, [(r, 'x')], 'kst::ieee::rint_current($x)')
    E(S, f'__for_ieee_rint_k{k}_rndmode_', r, [(r, 'x'), ('ci4', 'mode')], 'kst::ieee::rint_mode($x, *mode)')
    E(S, f'__for_ieee_scalb_k{k}4_', r, [(r, 'x'), ('ci4', 'i')], 'kst::ieee::scalb($x, *i)')
for k in [8, 16]:
    for i in INTS:
        E(S, f'__for_ieee_int_r{k}_k{i}_', f'i{i}', [(rt(k), 'a'), ('ci4', 'mode')],
          f'kst::ieee::ieee_int<{CTYPE["i%d" % i]}>($a, *mode)')
for kind in ['quiet', 'signaling']:
    for op in ['eq', 'ne', 'gt', 'ge', 'lt', 'le']:
        for k in REALS:
            E(S, f'__for_ieee_{kind}_{op}_k{k}_', 'i4', [(rt(k), 'x'), (rt(k), 'y')],
              f'kst::ieee::compare<kst::ieee::Rel::{op}, {"true" if kind == "signaling" else "false"}>($x, $y)')
E(S, '__for_ieee_get_rounding_mode_', 'void', [('oi4', 'mode')], '(void)(*mode = kst::ieee::get_rounding())')
E(S, '__for_ieee_set_rounding_mode_', 'void', [('ci4', 'mode')], 'kst::ieee::set_rounding(*mode)')
E(S, '__for_ieee_get_rounding_mode_radix_', 'void', [('oi4', 'mode'), ('ci4', 'radix')],
  'kst::ieee::get_rounding_radix(mode, *radix)')
E(S, '__for_ieee_set_rounding_mode_radix_', 'void', [('ci4', 'mode'), ('ci4', 'radix')],
  'kst::ieee::set_rounding_radix(*mode, *radix)')
E(S, '__for_out_of_range', 'i4', [('cv', 'value'), ('vi4', 'from'), ('vi4', 'to'), ('vi4', 'round')],
  'kst::ieee::out_of_range(value, from, to, round)')

# ---- IEEE_ARITHMETIC module procedures and data -----------------------------
S = 'IEEE_ARITHMETIC and IEEE_FEATURES module procedures and data'
for n, v in [('signaling_nan', 0), ('quiet_nan', 1), ('positive_inf', 2), ('negative_inf', 3),
             ('positive_normal', 4), ('negative_normal', 5), ('positive_denormal', 6),
             ('positive_subnormal', 6), ('negative_denormal', 7), ('negative_subnormal', 7),
             ('positive_zero', 8), ('negative_zero', 9), ('other_value', 10), ('nearest', 0), ('down', 1),
             ('up', 2), ('to_zero', 3), ('other', 4), ('away', 5)]:
    DATA.append((S, f'ieee_arithmetic_mp_ieee_{n}_', 'int32_t', None, str(v)))
for i, n in enumerate(['datatype', 'denormal', 'divide', 'halting', 'inexact_flag', 'inf', 'invalid_flag', 'nan',
                       'rounding', 'sqrt', 'underflow_flag']):
    DATA.append((S, f'ieee_features_mp_ieee_{n}_', 'int32_t', None, str(1 << i)))
P = 'ieee_arithmetic_mp_for_ieee_'
for k in REALS:
    r = rt(k)
    E(S, f'{P}class_k{k}_', 'pi4', [('oi4', 'result'), (r, 'x')], 'kst::ieee::store_class(result, $x)')
    E(S, f'{P}value_k{k}_', r, [(r, 'x'), ('ci4', 'class_value')],
      f'kst::ieee::value_of<{CXX[k]}>(*class_value)')
    for op in ['signbit', 'is_nan', 'is_finite', 'is_normal', 'is_negative']:
        E(S, f'{P}{op}_k{k}_', 'i4', [(r, 'x')], f'kst::ieee::logical(kst::ieee::{op}($x))')
    E(S, f'{P}logb_k{k}_', r, [(r, 'x')], 'kst::ieee::logb_of($x)')
    E(S, f'{P}next_up_k{k}_', r, [(r, 'x')], 'kst::ieee::next_up($x)')
    E(S, f'{P}next_down_k{k}_', r, [(r, 'x')], 'kst::ieee::next_down($x)')
for n, op in [('class_eq', '=='), ('class_neq', '!='), ('round_eq', '=='), ('round_neq', '!=')]:
    E(S, f'{P}{n}_', 'i4', [('ci4', 'a'), ('ci4', 'b')], f'kst::ieee::logical(*a {op} *b)')
for x, y in ALL_PAIRS:
    s = f'k{x}' if x == y else f'k{x}{y}'
    E(S, f'{P}copy_sign_{s}_', rt(x), [(rt(x), 'x'), (rt(y), 'y')], 'kst::ieee::copy_sign($x, $y)')
    E(S, f'{P}unordered_{s}_', 'i4', [(rt(x), 'x'), (rt(y), 'y')],
      'kst::ieee::logical(kst::ieee::is_nan($x) || kst::ieee::is_nan($y))')
for x, y in PAIRS:
    E(S, f'{P}next_after_k{x}{y}_', rt(x), [(rt(x), 'x'), (rt(y), 'y')], 'kst::ieee::next_after_mixed($x, $y)')
    E(S, f'{P}rem_k{x}{y}_', rt(max(x, y)), [(rt(x), 'x'), (rt(y), 'y')], 'kst::ieee::rem_mixed($x, $y)')
for k in REALS:
    for i in [1, 2, 8]:
        E(S, f'{P}scalb_k{k}{i}_', rt(k), [(rt(k), 'x'), (f'ci{i}', 'i')], 'kst::ieee::scalb($x, *i)')
for k in REALS:
    E(S, f'{P}real_i_k{k}_', rt(k), [('ci8', 'a')], f'static_cast<{CXX[k]}>(*a)')
    E(S, f'{P}real_r16_k{k}_', rt(k), [('r16', 'a')], f'static_cast<{CXX[k]}>($a)')
for p in INTS:
    for q in INTS:
        E(S, f'{P}selected_real_kind_k{p}{q}_', 'i4', [(f'ci{p}', 'p'), (f'ci{q}', 'r')],
          'kst::ieee::selected_real_kind(p, r)')
for k in INTS:
    E(S, f'{P}get_underflow_mode_k{k}_', 'void', [(f'oi{k}', 'gradual')], 'kst::ieee::get_underflow(gradual)')
    E(S, f'{P}set_underflow_mode_k{k}_', 'void', [(f'ci{k}', 'gradual')], 'kst::ieee::set_underflow(gradual)')
E(S, f'{P}support_rounding_', 'i4', [('ci4', 'round_value'), ('cv', 'x')],
  'kst::ieee::support_rounding(*round_value)')
E(S, f'{P}support_rounding_all_', 'i4', [('ci4', 'round_value')], 'kst::ieee::support_rounding(*round_value)')
for n in ['datatype', 'denormal', 'divide', 'inf', 'io', 'nan', 'sqrt', 'standard', 'underflow_control']:
    E(S, f'{P}support_{n}_', 'i4', [('cv', 'x')], 'kst::ieee::kTrue')
    E(S, f'{P}support_{n}_all_', 'i4', [], 'kst::ieee::kTrue')
E(S, f'{P}support_subnormal_', 'i4', [('cv', 'x')], f'{P}support_denormal_(x)')
E(S, f'{P}support_subnormal_all_', 'i4', [], f'{P}support_denormal_all_()')

# ---- RANDOM_NUMBER, RANDOM_SEED, RANDOM_INIT -------------------------------
S = 'RANDOM_NUMBER, RANDOM_SEED and RANDOM_INIT'
DATA.append((S, 'for_random_number_flag', 'int32_t', None, 'mut:0'))
E(S, 'for_random_number_single', 'r4', [], 'kst::rng::draw<float>()')
E(S, 'for_random_number', 'r8', [], 'kst::rng::draw<double>()')
E(S, 'for_random_number_quad', 'r16', [], f'kst::rng::draw<{CXX[16]}>()')
E(S, 'for_random_seed_bit_size', 'i4', [], 'kst::rng::kSeedBits')
E(S, 'for_random_seed_get', 'void', [('oi4', 'seed')], 'kst::rng::seed_get(seed)')
E(S, 'for_random_seed_put', 'void', [('ci4', 'seed')], 'kst::rng::seed_put(seed)')
E(S, 'for_random_init', 'void', [('ci4', 'repeatable'), ('ci4', 'image_distinct')],
  'kst::rng::init(*repeatable != 0, *image_distinct != 0)')

# ---- vector generators ------------------------------------------------------
S = 'vector random-number generators'
for name, res, lanes, gen in [('for_simd_random_number', 'm128d', 2, 'lecuyer<double, 2>'),
                              ('for_simd_random_number_single', 'm128', 4, 'lecuyer<float, 4>'),
                              ('for_simd_random_number_avx', 'm256d', 4, 'lecuyer<double, 4>'),
                              ('for_simd_random_number_single_avx', 'm256', 8, 'lecuyer<float, 8>'),
                              ('for_ranf_v4', 'm128', 4, 'ranf<4>'), ('for_ranf_v8', 'm256', 8, 'ranf<8>')]:
    width = 8 if res.endswith('d') else 4
    E(S, name, res, [], f'kst::rng::{gen}(kst::rng::kAllLanes)')
    E(S, name + '_mask', res, [('v' + res, 'mask')],
      f'kst::rng::{gen}(kst::rng::lane_mask(&mask, sizeof mask, {width}))')

# ---- portability generators -------------------------------------------------
S = 'portability random-number generators'
for n, v in [('_FFrseed', 1), ('_FFrorigseed', 1), ('_FFrandom_lock', 0)]:
    DATA.append((S, n, 'int32_t', None, f'mut:{v}'))
E(S, 'for_ran_', 'r4', [('oi4', 'seed')], 'kst::rng::ran(seed)')
E(S, 'for_randu_', 'void', [('oi2', 'i1'), ('oi2', 'i2'), ('or4', 'x')], 'kst::rng::randu(i1, i2, x)')
E(S, 'for_iran2_', 'r4', [('oi2', 'i1'), ('oi2', 'i2')], 'kst::rng::randu_value(i1, i2)')
E(S, 'for_jran2_', 'r4', [('oi2', 'i1'), ('oi2', 'i2')], 'kst::rng::randu_value(i1, i2)')
E(S, '__FFirand', 'i4', [], 'kst::rng::park_miller_step(-1)')
E(S, '__FFdrand', 'r8', [], 'kst::rng::park_miller_step(-1) / 2147483647.0')
E(S, '__FFfrand', 'r4', [], 'kst::rng::frand()')
E(S, 'random_', 'void', [('or4', 'x')], '(void)(*x = kst::rng::frand())')
E(S, 'seed_', 'void', [('ci4', 'seed')], 'kst::rng::seed_from(*seed)')
E(S, '__FFsetseed', 'void', [('vi4', 'seed')], 'kst::rng::set_seed(seed)')
E(S, '__FFgetseed', 'i4', [], 'kst::rng::get_seed()')
E(S, '__FFresetseed', 'void', [], 'kst::rng::reset_seed()')
E(S, 'for_ranf_s1', 'r4', [], 'static_cast<float>(kst::rng::park_miller_step(2147483646))')



def header():
    out = ['/* The IEEE_EXCEPTIONS, IEEE_ARITHMETIC and IEEE_FEATURES module procedures',
           ' * and data, RANDOM_NUMBER and the other random-number generators.  REAL(16)',
           ' * values travel by address (const void *); a REAL(16) result is stored',
           ' * through the address passed first.  The status image is 12 bytes, the modes',
           ' * image 10 bytes, both owned by the caller.  Written by tools/gen_ieee.py. */',
           '#pragma once', '#include <stdint.h>', '#include <immintrin.h>', '', '#include "kestrin_export.h"',
           '', 'KST_EXTERN_C_BEGIN', '']
    sections = []
    for s, *_ in DATA + ENTRIES:
        if s not in sections:
            sections.append(s)
    for s in sections:
        out.append(f'/* ---- {s} ' + '-' * max(4, 80 - len(s) - 9) + ' */')
        for ds, n, t, count, _ in DATA:
            if ds == s:
                const = '' if _.startswith('mut:') else 'const '
                out.append(f'extern KST_API {const}{t} {n}' + (f'[{count}]' if count else '') + ';')
        for es, n, res, params, _ in ENTRIES:
            if es == s:
                out.append(decl(n, res, params) + ';')
        out.append('')
    out += ['KST_EXTERN_C_END', '']
    return '\n'.join(out)


def wrappers():
    out = ['// extern "C" entries over the typed core; written by tools/gen_ieee.py from its', '// table.', '']
    for ds, n, t, count, init in DATA:
        const = '' if init.startswith('mut:') else 'const '
        out.append(f'{const}{t} {n}' + (f'[{count}]' if count else '') + f' = {init.removeprefix("mut:")};')
    out.append('')
    for _, n, res, params, expr in ENTRIES:
        e = expr
        for t, p in params:
            e = e.replace('$' + p, load(t, p))
        unused = ''.join(f'(void){p}; ' for _, p in params if not re.search(r'\b' + p + r'\b', e))
        if res in CTYPE and res.startswith('m'):
            body = (f'{CTYPE[res]} v; const auto lanes = {e}; '
                    'static_assert(sizeof lanes == sizeof v); std::memcpy(&v, &lanes, sizeof v); return v;')
        elif res == 'r16':
            body = f'kst::ieee::stq(result, {e});'
        elif res == 'void':
            body = f'{e};'
        else:
            body = f'return {e};'
        out.append(f'{decl(n, res, params)} {{ {unused}{body} }}')
    out.append('')
    return '\n'.join(out)


def exports(text):
    tag = '# --- IEEE modules and random numbers'
    names = [n for _, n, *_ in DATA] + [n for _, n, *_ in ENTRIES]
    block = tag + '\n' + '\n'.join(sorted(names)) + '\n'
    if tag in text:
        head, rest = text.split(tag, 1)
        nxt = rest.find('\n# ---')
        tail = rest[nxt + 1:] if nxt >= 0 else ''
        return head + block + ('\n' + tail if tail else '')
    return text.rstrip('\n') + '\n\n' + block


def main():
    check = '--check' in sys.argv
    targets = {ROOT / 'include/kestrin_ieee.h': header(), ROOT / 'math/ieee_entries.inc': wrappers()}
    ex = ROOT / 'exports.txt'
    targets[ex] = exports(ex.read_text())
    stale = [p for p, t in targets.items() if not p.exists() or p.read_text() != t]
    if check:
        for p in stale:
            print(f'out of date: {p.relative_to(ROOT)}')
        return 1 if stale else 0
    for p in stale:
        p.write_text(targets[p])
    return 0


if __name__ == '__main__':
    sys.exit(main())
