#!/usr/bin/env python3
# Derives the coefficient tables of the uniform expansion of the incomplete
# beta ratio (src/fast/beta_expansion.h, which states the mathematics) in
# exact rational arithmetic with sympy, and writes them between the
# "BEGIN/END generated tables" lines of that header:
#
#   python3 bench/fast/derive_expansion.py src/fast/beta_expansion.h
#
# Steps: y^2 = sum_n c_n v^n as polynomials in p; y(v) = v sqrt(1 + ...);
# reversion to v(y) order by order; F = y / v; g_k = (f_k - f_k(0)) / y,
# f_{k+1} = g_k'; each coefficient rewritten as a polynomial in
# tq = q - p = 1 - 2 p (odd in tq for even powers of y, even for odd
# ones: kept as tq^(1 - j mod 2) times a polynomial in tq^2).  Also printed: the worst ratio of the sum of the
# moduli of a polynomial's coefficients to its largest value on [-1, 1]
# (the bound on Horner's rounding in units of that value).
import sympy as sp, sys
M, K = 30, 6  # powers of y in F, terms g_0 .. g_{K-1}
p = sp.symbols('p'); q = 1-p
P = lambda e: sp.Poly(e, p, domain='QQ')
Z = P(0); ONE = P(1)
L = M + 2
def mul(A, B):
    C = [Z]*L
    for i, a in enumerate(A):
        if a.is_zero: continue
        for j in range(L - i):
            if not B[j].is_zero: C[i+j] = C[i+j] + a*B[j]
    return C
# y^2 = sum_{n>=2} c_n v^n, c_n = -2((-1)^{n+1} q^{n-1} - p^{n-1})/n, c_2 = 1
c = {n: P(-2*((-1)**(n+1)*q**(n-1) - p**(n-1))/sp.Integer(n)) for n in range(2, L+3)}
assert c[2] == ONE
h = [Z] + [c[k+2] for k in range(1, L)]
sq = [ONE] + [Z]*(L-1); hp = [ONE] + [Z]*(L-1); co = sp.Rational(1)
for n in range(1, L):
    hp = mul(hp, h); co = co*(sp.Rational(1, 2) - n + 1)/n
    sq = [a + b*co for a, b in zip(sq, hp)]
yv = [Z] + sq[:L-1]       # y = sum yv_j v^j, yv_1 = 1
b = [Z, ONE] + [Z]*(L-2)
PW = {1: b}
for j in range(2, L): PW[j] = [Z]*L
for n in range(2, L):
    for j in range(2, n+1):
        s = Z
        for i in range(1, n):
            if n-i >= 0: s = s + b[i]*PW[j-1][n-i]
        PW[j][n] = s
    bn = Z
    for j in range(2, n+1): bn = bn - yv[j]*PW[j][n]
    b[n] = bn
w = [Z] + [b[j+1] for j in range(1, L-1)] + [Z]
F = [ONE] + [Z]*(L-1); wp = [ONE] + [Z]*(L-1)
for n in range(1, L):
    wp = mul(wp, w)
    F = [x + y*((-1)**n) for x, y in zip(F, wp)]
F = F[:M+1]
fk = F; out = []
for k in range(K):
    g = fk[1:]
    out.append((fk[0], g))
    fk = [g[j]*j for j in range(1, len(g))]
p, t = p, sp.symbols('t')
rows = []; worst = 0.0
bounds = []
for k, (f0, g) in enumerate([(f0.as_expr(), [x.as_expr() for x in g]) for f0, g in out]):
    rk = []; bk = []
    for j, e in enumerate(g):
        poly = sp.Poly(sp.expand(e.subs(p, (1 - t) / 2)), t)
        cs = [poly.coeff_monomial(t**i) for i in range(poly.degree() + 1)] if not poly.is_zero else [0]
        # parity: odd in tq for even j, even for odd j (the mirror a <-> b
        # takes tq to -tq and y to -y); stored as a polynomial in tq^2
        par = 1 - j % 2
        assert all(c == 0 for i, c in enumerate(cs) if i % 2 != par), (k, j)
        rk.append([float(c) for i, c in enumerate(cs) if i % 2 == par] or [0.0])
        f = sp.lambdify(t, poly.as_expr())
        bk.append(max(abs(float(f(x / 50.0))) for x in range(-50, 51)))
        worst = max(worst, sum(abs(float(c)) for c in cs) / max(bk[-1], 1e-300))
    rows.append(rk); bounds.append(bk)
# emit: flat coefficient array; per (k, j) offset and degree
flat = []; index = []
for k, rk in enumerate(rows):
    for j, cs in enumerate(rk):
        index.append((k, j, len(flat), len(cs))); flat.extend(cs)
out = []
out.append('constexpr int kTerms = %d;  // k = 0..kTerms-1' % K)
out.append('constexpr int kPowers[kTerms] = {%s};  // powers of y kept in g_k' % ', '.join(str(len(r)) for r in rows))
out.append('constexpr int kMaxPowers = %d;' % len(rows[0]))
off = [[0] * len(rows[0]) for _ in rows]; deg = [[0] * len(rows[0]) for _ in rows]
for k, j, o, n in index: off[k][j] = o; deg[k][j] = n
fmt = lambda L: '{' + ', '.join(str(x) for x in L) + '}'
out.append('constexpr int kOffset[kTerms][kMaxPowers] = {%s};' % ', '.join(fmt(r) for r in off))
out.append('constexpr int kLength[kTerms][kMaxPowers] = {%s};' % ', '.join(fmt(r) for r in deg))
# envelope of the bounds: env[k][j] = max_{i>=j} B[k][i] * 0.4^(i-j)
env = []
for bk in bounds:
    e = [max(bk[i] * 0.6 ** (i - j) for i in range(j, len(bk))) for j in range(len(bk))]
    e += [0.0] * (len(rows[0]) - len(e)); env.append(e)
out.append('constexpr double kEnvelope[kTerms][kMaxPowers] = {%s};' % ', '.join('{' + ', '.join('%.3e' % x for x in r) + '}' for r in env))
lines = []; cur = '    '
for x in flat:
    s = repr(x) + ', '
    if len(cur) + len(s) > 96: lines.append(cur.rstrip()); cur = '    '
    cur += s
lines.append(cur.rstrip().rstrip(','))
out.append('constexpr double kCoefficients[] = {\n' + '\n'.join(lines) + '};')
text = '\n'.join(out) + '\n'
path = sys.argv[1] if len(sys.argv) > 1 else None
if path:
    src = open(path).read()
    begin, end = '// BEGIN generated tables\n', '// END generated tables\n'
    i, j = src.index(begin) + len(begin), src.index(end)
    open(path, 'w').write(src[:i] + text + src[j:])
else:
    sys.stdout.write(text)
print('%d coefficients; sum of moduli / largest value on [-1, 1]: at most %.2f' % (len(flat), worst),
      file=sys.stderr)
