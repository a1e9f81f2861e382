#!/usr/bin/env python3
"""The Lanczos approximation's own relative error, for the finite sums'
first term by the gamma ratio (fast/sums.h, firstByGamma()).

Boost's lanczos13m53 writes Gamma(z) = L(z) ((z + g - 1/2) / e)^(z - 1/2),
L = lanczos_sum_expG_scaled, a rational function of degree 12 over 12 with
positive coefficients.  This evaluates that rational function exactly (the
decimal coefficients of the header, 50 digits) against mpmath's gamma at
50 digits over z in [1/2, 2^41], log-spaced, plus the half-integers and
whole numbers below 64, and prints the largest relative error in units of
eps = 2^-52.  Run: python3 bench/fast/lanczos_error.py <BH include dir>
"""
import re
import sys

import mpmath as mp

mp.mp.dps = 50


def coefficients(include):
    text = open(include + "/boost/math/special_functions/lanczos.hpp").read()
    start = text.index("struct lanczos13m53")
    body = text[start:]
    body = body[body.index("lanczos_sum_expG_scaled"):]
    num = re.findall(r"static_cast<T>\(([0-9.eE+-]+)L\)", body)[:13]
    den = re.findall(r"static_cast<boost::math::uint32_t>\(([0-9]+)u\)", body)[:13]
    g = re.findall(r"static double g\(\)\s*\{\s*return ([0-9.eE+-]+);", text[start:])[0]
    return [mp.mpf(c) for c in num], [mp.mpf(c) for c in den], mp.mpf(g)


def main():
    include = sys.argv[1]
    num, den, g = coefficients(include)
    assert len(num) == 13 and len(den) == 13, (len(num), len(den))

    def L(z):
        return mp.polyval(num[::-1], z) / mp.polyval(den[::-1], z)

    zs = [mp.mpf(k) / 2 for k in range(1, 128)]
    zs += [mp.mpf(2) ** (mp.mpf(k) / 16) * mp.mpf("0.5") for k in range(0, 16 * 42)]
    worst, at = 0, None
    lo, hi = mp.inf, 0
    for z in zs:
        exact = mp.gamma(z) / ((z + g - mp.mpf(1) / 2) / mp.e) ** (z - mp.mpf(1) / 2)
        r = abs(L(z) / exact - 1)
        lo, hi = min(lo, exact), max(hi, exact)
        if r > worst:
            worst, at = r, z
    eps = mp.mpf(2) ** -52
    print("points %d, largest |L / exact - 1| = %.3e = %.3f eps at z = %s" %
          (len(zs), float(worst), float(worst / eps), mp.nstr(at, 8)))
    print("L over the points: [%.6f, %.6f], log ratio %.3f" % (float(lo), float(hi),
                                                               float(mp.log(hi / lo))))


main()


def evaluation():
    """Bounds on L's evaluation in double, in units of u = eps / 2: Boost
    evaluates N / D in x for x <= 1 and in 1 / x beyond, over positive
    coefficients, so the relative error of a polynomial is at most
    sum_i term_i r_i / sum_i term_i u, r_i the roundings term i passes.  Also the
    sensitivity |x L'(x) / L(x)|, through which the argument's rounding
    (and that of 1 / x) passes."""
    include = sys.argv[1]
    num, den, g = coefficients(include)

    def L(z):
        return mp.polyval(num[::-1], z) / mp.polyval(den[::-1], z)

    def horner_weight(coef, x):
        # In x (x <= 1) or in z = 1 / x (x > 1), as Boost takes it; a term of
        # power j in that variable.  GCC's builds take the even and odd
        # powers in two chains in z^2 (rational_horner3): a term of power j
        # passes through ceil(j / 2) roundings of z^2's powers, as many
        # products and sums, one product by z (odd j) and the chains' sum:
        # at most 2 + 3 ceil(j / 2) + (j odd) roundings, which also bounds
        # plain Horner's 2 j + 1.
        n = len(coef) - 1
        if x <= 1:
            z, power = x, list(range(n + 1))          # coef[i] times x^i
        else:
            z, power = 1 / x, [n - i for i in range(n + 1)]  # times z^(n - i)
        terms = [coef[i] * z ** power[i] for i in range(n + 1)]
        steps = [2 + 3 * ((j + 1) // 2) + (j % 2) for j in power]
        steps = [max(st, 2 * j + 1) for st, j in zip(steps, power)]
        return sum(t * st for t, st in zip(terms, steps)) / sum(terms)

    for lo, hi, label in ((mp.mpf("0.5"), mp.mpf(2) ** 41, "x >= 1/2"),
                          (mp.mpf(256), mp.mpf(2) ** 41, "x >= 256")):
        worst_h, worst_s = 0, 0
        k = 0
        x = lo
        while x <= hi:
            h = horner_weight(num, x) + horner_weight(den, x)
            sens = abs(x * mp.diff(L, x) / L(x))
            worst_h, worst_s = max(worst_h, h), max(worst_s, sens)
            k += 1
            x = lo * mp.mpf(2) ** (mp.mpf(k) / 32)
        print("%s: Horner's roundings at most %.2f u (N and D), |x L'/L| at most %.3f" %
              (label, float(worst_h), float(worst_s)))


evaluation()
