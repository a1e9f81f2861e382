// Expected loss of choosing an arm, and the probability that each of K arms
// is best.

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstddef>
#include <stdexcept>
#include <vector>

#include "decision/decision.h"
#include "decision/posterior.h"
#include "decision/sums.h"
#include "fast/beta.h"
#include "util/interrupt.h"

namespace tarvolen {
namespace decision {

namespace {

// Beta(b, a): the law of 1 - p for p ~ Beta(a, b).  Near 1 a double resolves
// t only to 1.1e-16, too coarse for a posterior whose width there is 1e-9;
// in 1 - t the same posterior is resolved to its last bit.
Beta reflect(const Beta& p) { return Beta{p.b, p.a}; }

// The largest step, relative to F, at which F_{a+1,b} = F - step is taken
// from the recurrence: there F_{a+1,b} >= F / 2, so the difference carries
// at most three times the relative error of F and of the step (a few eps),
// where the direct tail of Beta(a + 1, b) has that of F.  Beyond it (x far
// below the mean of Beta(a, b), F_{a+1,b} / F about x / mean) the
// subtraction would lose digits, and the tail of Beta(a + 1, b) is taken
// directly.  S_{a+1,b} = S + step adds two positive values: no bound.
constexpr double kMaxStepShare = 0.5;

// The tails and the density of the other posterior at the nodes of one
// integral, its set-up done once (fast/beta.h, Prepared: the expansion from
// a smaller shape of 100, the centred density from 1000).  Each tail from
// the one that is small on its side of the mean, as betaCdf() and betaSf()
// take it.  Prepared on the first evaluation: a loss whose range is empty
// (the arms far apart) evaluates none, and preparing costs about 1 us.
struct Other {
    explicit Other(const Beta& p)
        : beta(p), mean(p.a / (p.a + p.b)), bounded(p.a >= 1 && p.b >= 1) {}
    const fast::Prepared& prep() const {
        if (!ready) {
            fast::prepare(beta, prepared);
            ready = true;
        }
        return prepared;
    }
    double cdf(double x) const {
        return x > mean ? 1 - fast::preparedSf(prep(), x) : fast::preparedCdf(prep(), x);
    }
    double sf(double x) const {
        return x < mean ? 1 - fast::preparedCdf(prep(), x) : fast::preparedSf(prep(), x);
    }
    // x (1 - x) f(x) / a = x^a (1 - x)^b / (a B(a, b)): the step from
    // Beta(a, b)'s tails to Beta(a + 1, b)'s,
    //     F_{a+1,b}(x) = F(x) - step,   S_{a+1,b}(x) = S(x) + step,
    // for shapes of at least 1 (a bounded density; a spike's may be +Inf in
    // double next to its end, where x f(x) is not: those take the tails of
    // Beta(a + 1, b) directly).  0 at and beyond the ends.
    double step(double x) const {
        if (!(x > 0 && x < 1)) return 0.0;
        return x * (1 - x) * fast::preparedPdf(prep(), x) / beta.a;
    }
    // S_{a+1,b}(x) and F_{a+1,b}(x) given S(x) or F(x).
    double sfUp(double x, double s) const {
        return bounded ? s + step(x) : betaSf(Beta{beta.a + 1, beta.b}, x);
    }
    double cdfUp(double x, double f) const {
        if (bounded) {
            const double st = step(x);
            if (st <= kMaxStepShare * f) return f - st;
        }
        return betaCdf(Beta{beta.a + 1, beta.b}, x);
    }
    Beta beta;
    double mean;
    bool bounded;
    mutable bool ready = false;
    mutable fast::Prepared prepared;
};

// E[(p2 - p1)^+] by one integral over p1 (overFirst) or over p2, with the
// inner expectation in closed form through t f_{a,b}(t) = mean f_{a+1,b}(t):
//   E[(p2 - x)^+] = m2 S_{a2+1,b2}(x) - x S2(x),
//   E[(y - p1)^+] = y F1(y) - m1 F_{a1+1,b1}(y),
// the tails of Beta(a + 1, b) from those of Beta(a, b) and the density
// (Other::step()): one tail and one density a node, where two tails cost
// twice as much (with the density of the integral's own posterior, 360 ns
// a node at 1200 of 1e4 against 1000 of 1e4 before).
// Of the other posterior only its mean and the one window end that bounds
// the range are needed (each end costs a few tails).
double lossOver(const Beta& arm1, const Beta& arm2, bool overFirst) {
    if (overFirst) {
        const Posterior p1 = posterior(arm1);
        const double m2 = arm2.a / (arm2.a + arm2.b);  // as posterior() has it
        const Other o(arm2);
        auto g = [&](double x) {
            const double s = o.sf(x);
            return m2 * o.sfUp(x, s) - x * s;
        };
        // Above p2's window the inner expectation is below its tail mass.
        return integrateDensity(p1, p1.lo, std::min(p1.hi, windowEnd(arm2, true)), g);
    }
    const Posterior p2 = posterior(arm2);
    const double m1 = arm1.a / (arm1.a + arm1.b);
    const Other o(arm1);
    auto g = [&](double y) {
        const double f = o.cdf(y);
        return y * f - m1 * o.cdfUp(y, f);
    };
    // Below p1's window the inner expectation is below its tail mass.
    return integrateDensity(p2, std::max(p2.lo, windowEnd(arm1, false)), p2.hi, g);
}

// The standard deviation of p, as posterior() has it.
double sdOf(const Beta& p) {
    const double s = p.a + p.b;
    return std::sqrt(p.a / s * (p.b / s) / (s + 1));
}

}  // namespace

namespace {

// E[(p2 - p1)^+] by one integral.
double lossIntegral(const Beta& arm1, const Beta& arm2) {
    checkShapes(arm1, "posterior");
    checkShapes(arm2, "posterior");
    // Over the narrower posterior; if that one lies above 1/2, in 1 - p:
    // E[(p2 - p1)^+] = E[(q1 - q2)^+] with q = 1 - p, arm 1's role now q2's.
    // (A posterior and its reflection have the same standard deviation.)
    const bool overFirst = sdOf(arm1) <= sdOf(arm2);
    const Beta& narrow = overFirst ? arm1 : arm2;
    const double mean = narrow.a / (narrow.a + narrow.b);
    const double loss = mean <= 0.5 ? lossOver(arm1, arm2, overFirst)
                                    : lossOver(reflect(arm2), reflect(arm1), !overFirst);
    return std::max(loss, 0.0);
}

}  // namespace

// The smaller of E[(p2 - p1)^+] and E[(p1 - p2)^+] by its integral, the other
// from it and the means: E[(p2 - p1)^+] = m2 - m1 + E[(p1 - p2)^+].  The
// nodes of an integral round to the doubles (1.1e-16 apart next to 1/2, a
// 1e-11 of the width of Beta(1e9, 1e9)), an error relative to the
// integrand: on the small loss it is negligible, on a loss near m2 - m1 it
// reached 1.1e-12.
// Where both posteriors have whole shapes with few enough terms, the smaller
// loss is the finite sum (decision/sums.h) instead of the integral.
double expectedLoss(const Beta& arm1, const Beta& arm2) {
    checkShapes(arm1, "expectedLoss");
    checkShapes(arm2, "expectedLoss");
    const double m1 = arm1.a / (arm1.a + arm1.b), m2 = arm2.a / (arm2.a + arm2.b);
    if (m2 > m1) {
        const double small = lossBySum(arm2, arm1);
        return (m2 - m1) + (std::isnan(small) ? lossIntegral(arm2, arm1) : small);
    }
    const double small = lossBySum(arm1, arm2);
    return std::isnan(small) ? lossIntegral(arm1, arm2) : small;
}

namespace {

// The range in which arm k can be best: above every arm's window start (below
// it some other arm's distribution function is negligible) and within k's
// window.
void bestRange(const std::vector<Posterior>& arms, std::size_t k, double& lo, double& hi) {
    lo = arms[k].lo;
    for (const Posterior& p : arms) lo = std::max(lo, p.lo);
    hi = arms[k].hi;
}

double othersBelow(const std::vector<Posterior>& arms, std::size_t k, double t) {
    double prod = 1;
    for (std::size_t j = 0; j < arms.size(); ++j) {
        if (j % 256 == 255) pollInterrupt();
        if (j != k) prod *= betaCdf(arms[j].beta, t);
    }
    return prod;
}

void checkArms(const std::vector<Posterior>& arms, std::size_t k) {
    if (arms.size() < 2) throw std::invalid_argument("probBest: needs at least 2 arms");
    if (k >= arms.size()) throw std::out_of_range("probBest: no such arm");
}

}  // namespace

// P(arm k is best) and E[p_k; arm k is best] on the same nodes, as the real
// and imaginary parts of one integral.  For an arm above 1/2 the integral is
// taken in q = 1 - p (see reflect()): arm k is best where its q is the
// lowest, P = integral of g_k(s) prod_j S'_j(s) ds with g, S' of the
// reflected posteriors, and E[p_k; best] = P - E[q_k; best].
std::complex<double> bestPair(const std::vector<Posterior>& arms, std::size_t k) {
    checkArms(arms, k);
    if (arms[k].mean <= 0.5) {
        double lo, hi;
        bestRange(arms, k, lo, hi);
        return integrateDensity(arms[k], lo, hi, [&](double t) {
            const double g = othersBelow(arms, k, t);
            return std::complex<double>(g, t * g);
        });
    }
    std::vector<Beta> flipped;
    for (const Posterior& p : arms) flipped.push_back(reflect(p.beta));
    const std::vector<Posterior> q = posteriors(flipped);
    // Arm k's q is lowest only below every other arm's window end.
    double hi = q[k].hi;
    for (const Posterior& p : q) hi = std::min(hi, p.hi);
    const std::complex<double> r = integrateDensity(q[k], q[k].lo, hi, [&](double s) {
        double g = 1;
        for (std::size_t j = 0; j < q.size(); ++j) {
            if (j % 256 == 255) pollInterrupt();
            if (j != k) g *= betaSf(q[j].beta, s);
        }
        return std::complex<double>(g, s * g);
    });
    return std::complex<double>(r.real(), r.real() - r.imag());
}

std::vector<double> lossesFromBestMeans(const std::vector<Posterior>& arms,
                                        const std::vector<double>& bestMeans) {
    double top = 0;  // E[max_j p_j]
    for (double m : bestMeans) top += m;
    std::vector<double> loss(arms.size());
    for (std::size_t k = 0; k < arms.size(); ++k) loss[k] = std::max(top - arms[k].mean, 0.0);
    return loss;
}

ProbBest probBest(const std::vector<Beta>& arms) {
    if (arms.size() < 2) throw std::invalid_argument("probBest: needs at least 2 arms");
    for (const Beta& p : arms) checkShapes(p, "probBest");
    ProbBest out;
    if (probBestShared(arms, out)) return out;  // always, since it handles spikes
    const std::vector<Posterior> post = posteriors(arms);
    std::vector<double> means(post.size());
    out.probBest.resize(post.size());
    for (std::size_t k = 0; k < post.size(); ++k) {
        const std::complex<double> r = bestPair(post, k);
        out.probBest[k] = r.real();
        means[k] = r.imag();
    }
    out.expectedLoss = lossesFromBestMeans(post, means);
    return out;
}

}  // namespace decision
}  // namespace tarvolen
