#!/usr/bin/env python3
"""The honest speed table: kestrin and gfortran run the same statements on the
same data in separate processes, each timing OPEN .. CLOSE (or the loop alone
for internal files) with its own clock, in interleaved rounds; the C and C++
libraries alone give the reference rows.  Every row checks that both
libraries wrote the same bytes (or, for list-directed and namelist output,
the same values) and read the same values.  A second table gives the speed-up
of 8 threads writing to 8 units over one thread doing the same work, for
each library and for the C and C++ libraries alone (the machine's own
scaling).  As the clock of a loaded machine shows its load more than the
threads, the thread rows also print the speed-up by CPU time (the one
thread's over the busiest of the 8 threads').

    bench/honest/run.py --build build-rel [--values N] [--rounds R] [--readme README.md]

needs the Release build with -DKESTRIN_BENCH=ON (bench/honest_kestrin) and
gfortran on the PATH."""
import argparse, ctypes, hashlib, os, random, shutil, statistics, struct, subprocess, sys, tempfile, time

ROWS = [
    # row, what it does, reference row, input the READ rows take
    ('w_i12', "`WRITE (u,'(I12)') n`, one value a statement", None, None),
    ('w_f20', "`WRITE (u,'(F20.6)') y`", None, None),
    ('w_es', "`WRITE (u,'(ES24.16)') x`", 'ref_w_es', None),
    ('w_es_array', "`WRITE (u,'(ES24.16)') x`, the whole array", None, None),
    ('w_list', "`WRITE (u,*) x`", None, None),
    ('w_internal_i20', "internal `WRITE (c,'(I20)') n`", None, None),
    ('r_es', "`READ (u,'(ES24.16)') x`, one value a statement", 'ref_r_es', 'w_es'),
    ('r_i12', "`READ (u,'(I12)') n`", None, 'w_i12'),
    ('r_internal_i12', "internal `READ (c,'(I12)') n`", None, None),
    ('r_list', "`READ (u,*) x`, one value a statement", None, 'w_list'),
    ('r_list3', "`READ (u,*) a, b, c`", None, 'list3'),
    ('r_list_array', "`READ (u,*) x`, the whole array", None, 'list1'),
    ('w_nml', "namelist `WRITE (u,NML=g)`, 20 objects (10,010 REAL(8)), %s times", None, None),
    ('r_nml', "namelist `READ (u,NML=g)` of gfortran's file, %s times", None, 'w_nml'),
    ('uf_w', "unformatted `WRITE (u) x`, one REAL(8) a record", 'ref_uf_w', None),
    ('uf_r', "unformatted `READ (u) x`, one REAL(8) a record", 'ref_uf_r', 'uf_w'),
]


# 8 threads on 8 units: each thread opens its own unit, writes its N/8 values
# of (ES24.16) and closes it; the one-thread row does the 8 parts in turn.
THREAD_ROWS = [
    ('null', "(ES24.16) to `/dev/null`"),
    ('file', "(ES24.16) to 8 new files"),
]


def make_data(path, n, seed=2026):
    rng = random.Random(seed)
    xs, ys, ks = [], [], []
    for _ in range(n):
        # Full precision over the whole normal range: random bit patterns.
        bits = (rng.getrandbits(1) << 63) | (rng.randint(1, 2046) << 52) | rng.getrandbits(52)
        xs.append(struct.unpack('<d', struct.pack('<Q', bits))[0])
        ys.append(rng.uniform(-1e5, 1e5))
        digits = rng.randint(1, 10)
        lo = 0 if digits == 1 else 10 ** (digits - 1)
        k = rng.randint(lo, min(10 ** digits - 1, 2**31 - 1))
        ks.append(-k if rng.getrandbits(1) else k)
    with open(path, 'wb') as f:
        f.write(struct.pack('<%dd' % n, *xs))
        f.write(struct.pack('<%dd' % n, *ys))
        f.write(struct.pack('<%di' % n, *ks))
    return xs


def run(cmd, env=None):
    out = subprocess.run(cmd, capture_output=True, text=True, env=env)
    if out.returncode != 0:
        sys.exit('failed (%d): %s\n%s%s' % (out.returncode, ' '.join(cmd), out.stdout, out.stderr))
    fields = dict(w.split('=', 1) for w in out.stdout.split())
    return int(fields['ns']), fields['check'], int(fields.get('slowest', fields['ns']))


ADDR_NO_RANDOMIZE = 0x0040000


def fixed_addresses():
    # The child's stack, heap and libraries at the same addresses each run.
    libc = ctypes.CDLL(None, use_errno=True)
    libc.personality(ADDR_NO_RANDOMIZE)


def run_process(cmd, env, fixed):
    """One process of a row: the ns its own clock gives."""
    out = subprocess.run(cmd, capture_output=True, text=True, env=env,
                         preexec_fn=fixed_addresses if fixed else None)
    if out.returncode != 0:
        sys.exit('failed (%d): %s\n%s%s' % (out.returncode, ' '.join(cmd), out.stdout, out.stderr))
    fields = dict(w.split('=', 1) for w in out.stdout.split())
    return int(fields['ns'])


def spread_rows(kestrin, rows, inputs, n, processes, env, work):
    """Each kestrin row in `processes` fresh processes, with the addresses
    randomised as usual and with them fixed, interleaved: when the fixed
    runs spread as much as the random ones, the spread is not the binary's
    placement of its code or data but the machine's."""
    print('| row | addresses | median ns a statement | fastest | slowest | spread | CPU s spread |')
    print('|---|---|---|---|---|---|---|')
    for row, _, _, src in rows:
        got = {False: ([], []), True: ([], [])}
        for _ in range(processes):
            for fixed in (False, True):
                path = inputs[src] if src else os.path.join(work, 'spread_' + row)
                if not src and os.path.exists(path):
                    os.remove(path)
                before = os.times()
                ns = run_process([kestrin, row, str(n), data_path(work), path], env, fixed)
                after = os.times()
                got[fixed][0].append(ns / n)
                got[fixed][1].append((after.children_user + after.children_system) -
                                     (before.children_user + before.children_system))
        for fixed in (False, True):
            t, cpu = got[fixed]
            sp = lambda v: 100.0 * (max(v) - min(v)) / statistics.median(v)
            print('| %s | %s | %.1f | %.1f | %.1f | %.0f%% | %.0f%% |' % (
                row, 'fixed' if fixed else 'random', statistics.median(t), min(t), max(t), sp(t), sp(cpu)))


def file_calls(cmd, path, env):
    """The system calls a row makes on its open file (transfers, seeks,
    status and control), counted by strace in one more run, or None without
    strace."""
    if not shutil.which('strace'):
        return None
    with tempfile.NamedTemporaryFile(mode='r', suffix='.strace') as log:
        out = subprocess.run(['strace', '-f', '-y', '-o', log.name, '-e',
                              'trace=read,write,readv,writev,pread64,pwrite64,lseek,fstat,newfstatat,'
                              'ftruncate,fcntl,ioctl,fsync,fdatasync'] + cmd,
                             capture_output=True, text=True, env=env)
        if out.returncode != 0:
            return None
        return sum(1 for line in log if '<%s>' % path in line)


def data_path(work):
    return os.path.join(work, 'data.bin')


def digest(path):
    with open(path, 'rb') as f:
        return hashlib.sha256(f.read()).hexdigest()


def values_of(path):
    with open(path) as f:
        return [float(w.replace('D', 'E')) for w in f.read().split()]


def namelist_of(path):
    """The groups of a namelist file as [(object, [values])], r*v expanded."""
    objects, name = [], None
    text = open(path).read().replace('=', ' = ').replace(',', ' ')
    words = text.split()
    for i, w in enumerate(words):
        end = w.endswith('/')
        w = w.rstrip('/')
        if w.startswith('&'):
            name = None
        elif i + 1 < len(words) and words[i + 1] == '=':
            name = w.lower()
            objects.append((name, []))
        elif w and w != '=':
            count, _, v = w.rpartition('*')
            objects[-1][1].extend([float(v.replace('D', 'E'))] * (int(count) if count else 1))
        if end:
            name = None
    return objects


def same_values(vk, vg):
    """'values' when equal, '15 digits' when within the digits kestrin writes, else 'NO'."""
    if len(vk) != len(vg):
        return 'NO'
    if vk == vg:
        return 'values'
    return '15 digits' if all(abs(p - q) <= 1e-14 * abs(q) for p, q in zip(vk, vg)) else 'NO'


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument('--build', required=True)
    ap.add_argument('--values', type=int, default=3000000)
    ap.add_argument('--rounds', type=int, default=5)
    ap.add_argument('--readme')
    ap.add_argument('--rows', help='comma-separated subset')
    ap.add_argument('--spread', type=int, metavar='PROCESSES',
                    help='instead of the table: each kestrin row in this many processes, addresses random and fixed')
    a = ap.parse_args()
    kestrin = os.path.join(a.build, 'bench', 'honest_kestrin')
    here = os.path.dirname(os.path.abspath(__file__))
    work = tempfile.mkdtemp(prefix='kst_honest_')
    gfortran = os.path.join(work, 'honest_gfortran')
    subprocess.run(['gfortran', '-O2', '-fopenmp', os.path.join(here, 'honest.f90'), '-o', gfortran], check=True)
    n = a.values - a.values % 3
    data = os.path.join(work, 'data.bin')
    xs = make_data(data, n)
    env = dict(os.environ, FORT_BUFFERED='true')
    # Inputs of the READ rows: files gfortran wrote, and list-directed text.
    inputs = {}
    for src in ('w_es', 'w_i12', 'w_list', 'uf_w', 'w_nml'):
        inputs[src] = os.path.join(work, 'in_' + src)
        run([gfortran, src, str(n), data, inputs[src]])
    inputs['list3'] = os.path.join(work, 'in_list3')
    with open(inputs['list3'], 'w') as f:
        for i in range(0, n, 3):
            f.write('%r %r %r\n' % (xs[i], xs[i + 1], xs[i + 2]))
    inputs['list1'] = os.path.join(work, 'in_list1')
    with open(inputs['list1'], 'w') as f:
        f.write(''.join('%r\n' % v for v in xs))

    rows = [r for r in ROWS if not a.rows or r[0] in a.rows.split(',')]
    if a.spread:
        spread_rows(kestrin, rows, inputs, n, a.spread, env, work)
        for f in os.listdir(work):
            os.remove(os.path.join(work, f))
        os.rmdir(work)
        return
    thread_rows = [r for r in THREAD_ROWS if not a.rows or 'threads_' + r[0] in a.rows.split(',')]
    repeats = max(1, n // 10000)   # the namelist rows' statements, as both programs count them
    times = {(r[0], who): [] for r in rows for who in ('kestrin', 'gfortran', 'ref')}
    checks = {}
    cpu_times = {}   # thread rows: CPU time of the one thread, of the busiest of 8
    for _ in range(a.rounds):
        for row, _, ref, src in rows:
            for who in ('kestrin', 'gfortran', 'ref'):
                if who == 'ref' and not ref:
                    continue
                path = inputs[src] if src else os.path.join(work, 'out_%s_%s' % (row, who))
                if not src and os.path.exists(path):
                    os.remove(path)
                prog = gfortran if who == 'gfortran' else kestrin
                ns, check, _ = run([prog, ref if who == 'ref' else row, str(n), data, path], env)
                times[(row, who)].append(ns)
                checks[(row, who)] = check
                if not src and (who != 'ref' or row.startswith('uf_')) and os.path.exists(path):
                    checks[(row, who, 'file')] = path
        for dest, _ in thread_rows:
            for threads in (1, 8):
                for who in ('kestrin', 'gfortran', 'ref'):
                    row = 'w_es_t%d_%s' % (threads, dest)
                    base = os.path.join(work, 'out_%s_%s' % (row, who))
                    parts = [base + '.%d' % t for t in range(8)]
                    for f in parts:
                        if os.path.exists(f):
                            os.remove(f)
                    prog = gfortran if who == 'gfortran' else kestrin
                    ns, _, busiest = run([prog, 'ref_' + row if who == 'ref' else row, str(n), data, base], env)
                    times[(row, who)] = times.get((row, who), []) + [ns]
                    cpu_times.setdefault((row, who), []).append(busiest)
                    if dest == 'file':
                        h = hashlib.sha256()
                        for f in parts:
                            with open(f, 'rb') as fh:
                                h.update(fh.read())
                            os.remove(f)
                        checks[(row, who, 'digest')] = h.hexdigest()

    # The unformatted rows: no more system calls than gfortran, and the
    # reference makes the calls of the same size.
    calls = []
    for row, what, ref, src in rows:
        if not row.startswith('uf_'):
            continue
        got = {}
        for who in ('kestrin', 'gfortran', 'ref'):
            path = inputs[src] if src else os.path.join(work, 'calls_%s_%s' % (row, who))
            if not src and os.path.exists(path):
                os.remove(path)
            prog = gfortran if who == 'gfortran' else kestrin
            got[who] = file_calls([prog, ref if who == 'ref' else row, str(n), data, path], path, env)
            if not src and os.path.exists(path):
                os.remove(path)
        if None not in got.values():
            calls.append('%s: system calls on the file, kestrin %d, gfortran %d, reference %d' % (
                what, got['kestrin'], got['gfortran'], got['ref']))

    lines = ['| statement, %s values | kestrin ms (spread) | gfortran ms (spread) | gfortran ÷ kestrin | '
             'reference ÷ kestrin | same result |' % f'{n:,}', '|---|---|---|---|---|---|']
    spread = lambda t: 100.0 * (max(t) - min(t)) / statistics.median(t)
    for row, what, ref, src in rows:
        k, g = times[(row, 'kestrin')], times[(row, 'gfortran')]
        mk, mg = statistics.median(k), statistics.median(g)
        if (row, 'kestrin', 'file') in checks:
            fk, fg = checks[(row, 'kestrin', 'file')], checks[(row, 'gfortran', 'file')]
            if row == 'w_list':
                # List-directed output is the processor's own: the values
                # agree to the 15 significant digits kestrin writes at the least.
                same = same_values(values_of(fk), values_of(fg))
            elif row == 'w_nml':
                # So is namelist output: the same objects in the same order
                # with the same values.
                ok, og = namelist_of(fk), namelist_of(fg)
                same = same_values([v for _, vs in ok for v in vs], [v for _, vs in og for v in vs])
                if [o for o, _ in ok] != [o for o, _ in og] or len(ok) != 20 * repeats:
                    same = 'NO'
            else:
                same = 'bytes' if digest(fk) == digest(fg) else 'NO'
                # The unformatted reference writes the very bytes too.
                fr = checks.get((row, 'ref', 'file'))
                if fr and digest(fr) != digest(fg):
                    same = 'NO'
        else:
            same = 'values' if checks[(row, 'kestrin')] == checks[(row, 'gfortran')] else 'NO'
        ref_ratio = '%.2f' % (statistics.median(times[(row, 'ref')]) / mk) if ref else ''
        if '%s' in what:
            what = what % f'{repeats:,}'
        lines.append('| %s | %.0f (%.0f%%) | %.0f (%.0f%%) | %.1f | %s | %s |' % (
            what, mk / 1e6, spread(k), mg / 1e6, spread(g), mg / mk, ref_ratio, same))
    if thread_rows:
        lines += ['', '| 8 threads on 8 units, %s values | kestrin 1 thread ms (spread) | 8 threads ms (spread) | '
                  'speed-up | gfortran 1 thread ms (spread) | 8 threads ms (spread) | speed-up | '
                  'reference speed-up | gfortran ÷ kestrin, 8 threads | same result |' % f'{n // 8 * 8:,}',
                  '|---|---|---|---|---|---|---|---|---|---|']
    for dest, what in thread_rows:
        med = {(t, who): statistics.median(times[('w_es_t%d_%s' % (t, dest), who)])
               for t in (1, 8) for who in ('kestrin', 'gfortran', 'ref')}
        cell = lambda t, who: '%.0f (%.0f%%)' % (med[(t, who)] / 1e6, spread(times[('w_es_t%d_%s' % (t, dest), who)]))
        if dest == 'file':
            d = {checks[('w_es_t%d_file' % t, who, 'digest')] for t in (1, 8) for who in ('kestrin', 'gfortran')}
            same = 'bytes' if len(d) == 1 else 'NO'
        else:
            same = 'as files'   # nothing kept: the files row checks the same statements
        lines.append('| %s | %s | %s | %.1f | %s | %s | %.1f | %.1f | %.1f | %s |' % (
            what, cell(1, 'kestrin'), cell(8, 'kestrin'), med[(1, 'kestrin')] / med[(8, 'kestrin')],
            cell(1, 'gfortran'), cell(8, 'gfortran'), med[(1, 'gfortran')] / med[(8, 'gfortran')],
            med[(1, 'ref')] / med[(8, 'ref')], med[(8, 'gfortran')] / med[(8, 'kestrin')], same))
    commit = subprocess.run(['git', '-C', here, 'rev-parse', '--short', 'HEAD'], capture_output=True,
                            text=True).stdout.strip()
    cpu = next((l.split(':', 1)[1].strip() for l in open('/proc/cpuinfo') if l.startswith('model name')), '?')
    head = ('Measured %s on %s (%d cores, load %.1f at the start), commit %s, %d rounds interleaved; '
            'medians, spread = (slowest - fastest) / median.' % (
                time.strftime('%Y-%m-%d'), cpu, os.cpu_count(), os.getloadavg()[0], commit, a.rounds))
    table = head + '\n\n' + '\n'.join(lines) + '\n'
    if calls:
        table += '\n' + '\n'.join(calls) + '\n'
    print(table)
    # On a loaded machine the clock shows the machine's load more than the
    # threads: the speed-up by CPU time (one thread's row over the busiest
    # of the 8) is near what 8 free cores would give, with the cost of
    # shared cache lines in it (not time spent asleep on a lock: the clock
    # columns keep that).
    for dest, what in thread_rows:
        med = {(t, who): statistics.median(cpu_times[('w_es_t%d_%s' % (t, dest), who)])
               for t in (1, 8) for who in ('kestrin', 'gfortran', 'ref')}
        print('%s: speed-up by CPU time, kestrin %.1f, gfortran %.1f, reference %.1f' % (
            what, med[(1, 'kestrin')] / med[(8, 'kestrin')], med[(1, 'gfortran')] / med[(8, 'gfortran')],
            med[(1, 'ref')] / med[(8, 'ref')]))
    if a.readme:
        text = open(a.readme).read()
        begin, end = '<!-- honest table -->\n', '<!-- /honest table -->\n'
        if begin in text and end in text:
            text = text[:text.index(begin) + len(begin)] + table + text[text.index(end):]
            open(a.readme, 'w').write(text)
    for f in os.listdir(work):
        os.remove(os.path.join(work, f))
    os.rmdir(work)


if __name__ == '__main__':
    main()
