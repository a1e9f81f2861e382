// Vectorised entry points of the decision quantities (decision/decision.h):
// each takes columns of posterior shapes and further arguments as doubles
// (length 1 recycled), computes every element with the core functions,
// optionally on several threads, and returns the columns of results
// (bindings/batch.h).  The R side forms the shapes from counts and priors
// and validates everything.

#include <algorithm>
#include <complex>
#include <cstddef>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include <Rcpp.h>

#include "bindings/batch.h"
#include "bindings/quick_check.h"
#include "decision/decision.h"
#include "fast/engine.h"

using namespace tarvolen::batch;
namespace dec = tarvolen::decision;
using tarvolen::fast::Beta;

namespace {

// A column of the quick check's accepted vectors (double or integer, no
// missing values) at element i, recycled from length 1.
double countAt(SEXP x, R_xlen_t i) {
    const R_xlen_t j = Rf_xlength(x) == 1 ? 0 : i;
    return TYPEOF(x) == REALSXP ? REAL_RO(x)[j] : static_cast<double>(INTEGER_RO(x)[j]);
}

// The same with the data pointer taken once, on R's thread.
class CountColumn {
public:
    explicit CountColumn(SEXP x)
        : real_(TYPEOF(x) == REALSXP ? REAL_RO(x) : nullptr),
          int_(TYPEOF(x) == INTSXP ? INTEGER_RO(x) : nullptr),
          step_(Rf_xlength(x) == 1 ? 0 : 1) {}
    double operator[](std::size_t i) const {
        return real_ ? real_[i * step_] : static_cast<double>(int_[i * step_]);
    }

private:
    const double* real_;
    const int* int_;
    std::size_t step_;
};

// A constant attribute value made once and kept for the session: shared by
// every result, and marked so that a change to one copies it first.
SEXP kept(SEXP x) {
    R_PreserveObject(x);
    MARK_NOT_MUTABLE(x);
    return x;
}
// The thread count 1, made once and kept.
SEXP one() {
    static SEXP x = kept(Rf_ScalarInteger(1));
    return x;
}
SEXP strings(std::initializer_list<const char*> xs) {
    SEXP out = PROTECT(Rf_allocVector(STRSXP, static_cast<R_xlen_t>(xs.size())));
    R_xlen_t i = 0;
    for (const char* x : xs) SET_STRING_ELT(out, i++, Rf_mkChar(x));
    UNPROTECT(1);
    return out;
}

// x, marked so that a change to it copies it first.
SEXP fixed(SEXP x) {
    MARK_NOT_MUTABLE(x);
    return x;
}

// The frame's attributes in their order, for the type `which` (0 centred,
// 1 central, 2 hpd): names, class, row names (compact, for n rows), level,
// method, prior and type, on an empty frame made once.  A result is its
// shallow copy (a new list and attribute list sharing the unmodifiable
// values), which costs a fraction of setting each attribute, with the
// columns, row names and level then put in.
SEXP frameTemplate(int which) {
    static SEXP made[3] = {nullptr, nullptr, nullptr};
    if (made[which] != nullptr) return made[which];
    static const char* const kinds[] = {"centred", "central", "hpd"};
    SEXP out = PROTECT(Rf_allocVector(VECSXP, 6));
    // Every value in it is shared by the results: none may change in place.
    Rf_setAttrib(out, R_NamesSymbol,
                 fixed(strings({"succ", "trials", "alphaLevel", "estimate", "lower", "upper"})));
    Rf_setAttrib(out, R_ClassSymbol, fixed(strings({"singleCI", "data.frame"})));
    SEXP rows = PROTECT(Rf_allocVector(INTSXP, 2));
    INTEGER(rows)[0] = NA_INTEGER;
    INTEGER(rows)[1] = -1;
    Rf_setAttrib(out, R_RowNamesSymbol, fixed(rows));
    Rf_setAttrib(out, Rf_install("level"), fixed(Rf_ScalarReal(0.95)));
    Rf_setAttrib(out, Rf_install("method"), fixed(strings({"fast"})));
    SEXP prior = PROTECT(Rf_allocMatrix(REALSXP, 1, 2));
    REAL(prior)[0] = REAL(prior)[1] = 1;
    Rf_setAttrib(out, Rf_install("prior"), fixed(prior));
    Rf_setAttrib(out, Rf_install("type"), fixed(strings({kinds[which]})));
    made[which] = kept(out);
    UNPROTECT(3);
    return out;
}

// The "singleCI" data frame of n rows, as R/results.R's single_result()
// builds it: the counts as integers, alphaLevel, the estimate succ / trials,
// the ends, rows named after the first count vector with one name per row
// where those names are usable, the level (one number where all rows share
// it) and how the interval was computed (the type `which`, as
// frameTemplate()).
SEXP singleFrame(SEXP succ, SEXP trials, SEXP alpha, R_xlen_t n, SEXP lower, SEXP upper,
                 int which) {
    SEXP out = PROTECT(Rf_shallow_duplicate(frameTemplate(which)));
    SEXP s = Rf_allocVector(INTSXP, n);
    SET_VECTOR_ELT(out, 0, s);
    SEXP t = Rf_allocVector(INTSXP, n);
    SET_VECTOR_ELT(out, 1, t);
    SEXP a = Rf_allocVector(REALSXP, n);
    SET_VECTOR_ELT(out, 2, a);
    SEXP e = Rf_allocVector(REALSXP, n);
    SET_VECTOR_ELT(out, 3, e);
    SET_VECTOR_ELT(out, 4, lower);
    SET_VECTOR_ELT(out, 5, upper);
    bool oneLevel = true;
    for (R_xlen_t i = 0; i < n; ++i) {
        const int si = static_cast<int>(countAt(succ, i)), ti = static_cast<int>(countAt(trials, i));
        INTEGER(s)[i] = si;
        INTEGER(t)[i] = ti;
        REAL(a)[i] = countAt(alpha, i);
        // R's integer division: 0 / 0 is NaN.
        REAL(e)[i] = ti == 0 ? R_NaN : static_cast<double>(si) / static_cast<double>(ti);
        if (REAL(a)[i] != REAL(a)[0]) oneLevel = false;
    }
    static SEXP levelSym = Rf_install("level");
    // Row names: those of succ, else of trials, with one per row; usable
    // when none is missing or empty and none repeats.
    SEXP rows = R_NilValue;
    for (SEXP x : {succ, trials}) {
        SEXP nm = Rf_getAttrib(x, R_NamesSymbol);
        if (TYPEOF(nm) == STRSXP && Rf_xlength(nm) == n) {
            rows = nm;
            break;
        }
    }
    if (rows != R_NilValue) {
        bool usable = !Rf_any_duplicated(rows, FALSE);
        for (R_xlen_t i = 0; usable && i < n; ++i) {
            SEXP c = STRING_ELT(rows, i);
            usable = c != NA_STRING && CHAR(c)[0] != '\0';
        }
        if (usable) {
            rows = PROTECT(Rf_duplicate(rows));
            Rf_setAttrib(rows, R_NamesSymbol, R_NilValue);
            Rf_setAttrib(out, R_RowNamesSymbol, rows);
            UNPROTECT(1);
        } else {
            rows = R_NilValue;
        }
    }
    if (rows == R_NilValue && n != 1) {
        // The compact row names c(NA, -n) (the template's are for one row),
        // shared (unmodifiable) while calls keep the same n.
        static SEXP compact = R_NilValue;
        if (compact == R_NilValue || INTEGER(compact)[1] != -static_cast<int>(n)) {
            if (compact != R_NilValue) R_ReleaseObject(compact);
            compact = Rf_allocVector(INTSXP, 2);
            INTEGER(compact)[0] = NA_INTEGER;
            INTEGER(compact)[1] = -static_cast<int>(n);
            compact = kept(compact);
        }
        Rf_setAttrib(out, R_RowNamesSymbol, compact);
    }
    // The level: one number, shared likewise while calls keep its value (the
    // template's is 0.95), else one per row.
    if (oneLevel) {
        const double value = 1 - REAL(a)[0];
        if (!(value == 0.95)) {
            static SEXP last = R_NilValue;
            if (last == R_NilValue || !(REAL(last)[0] == value)) {
                if (last != R_NilValue) R_ReleaseObject(last);
                last = kept(Rf_ScalarReal(value));
            }
            Rf_setAttrib(out, levelSym, last);
        }
    } else {
        SEXP level = PROTECT(Rf_allocVector(REALSXP, n));
        for (R_xlen_t i = 0; i < n; ++i) REAL(level)[i] = 1 - REAL(a)[i];
        Rf_setAttrib(out, levelSym, level);
        UNPROTECT(1);
    }
    UNPROTECT(1);
    return out;
}

// One experiment of K arms, as probBestCall() computes it: one pass over
// nodes shared by all arms or, where that leaves the experiment to the
// per-arm integrals, each arm a task on `threads` threads.  The missed
// accuracy of either is the experiment's, element 0 of `missed`.
dec::ProbBest probBestOf(const std::vector<Beta>& arms, int threads, Shortfalls& missed) {
    if (arms.size() < 2) throw std::invalid_argument("probBest: needs at least 2 arms");
    for (const Beta& p : arms) dec::checkShapes(p, "probBest");
    dec::ProbBest res;
    // The shared pass runs on R's thread: its polls reach R's interrupt
    // check directly.
    const bool shared = interruptible([&] {
        tarvolen::clearInterrupt();
        tarvolen::quad::takeShortfall();
        const bool done = dec::probBestShared(arms, res);
        missed.take(0);
        return done;
    });
    if (!shared) {
        const std::vector<dec::Posterior> post = interruptible([&] { return dec::posteriors(arms); });
        res.probBest.resize(arms.size());
        std::vector<double> means(arms.size());
        Shortfalls perArm(arms.size());
        run(
            arms.size(), threads, 1,
            [&](std::size_t i) {
                const std::complex<double> r = dec::bestPair(post, i);
                res.probBest[i] = r.real();
                means[i] = r.imag();
            },
            &perArm);
        res.expectedLoss = dec::lossesFromBestMeans(post, means);
        perArm.attachWorst(missed);
    }
    return res;
}

// What a probBest() frame of k arms shares with every other of k arms: the
// default row names "arm 1", ..., "arm k", the dimensions c(k, 2) of its
// shapes and its prior shapes, a k x 2 matrix of ones (the uniform prior).
// Made once for each k up to kSmallArms and kept (not mutable: a change to
// one copies it first); for more arms, made afresh.
struct SmallArms {
    SEXP rows;
    SEXP dim;
    SEXP prior;
};
constexpr R_xlen_t kSmallArms = 16;

SmallArms makeArms(R_xlen_t k) {
    SEXP rows = PROTECT(Rf_allocVector(STRSXP, k));
    for (R_xlen_t i = 0; i < k; ++i) {
        const std::string arm = "arm " + std::to_string(i + 1);
        SET_STRING_ELT(rows, i, Rf_mkChar(arm.c_str()));
    }
    SEXP dim = PROTECT(Rf_allocVector(INTSXP, 2));
    INTEGER(dim)[0] = static_cast<int>(k);
    INTEGER(dim)[1] = 2;
    SEXP prior = PROTECT(Rf_allocMatrix(REALSXP, static_cast<int>(k), 2));
    for (R_xlen_t i = 0; i < 2 * k; ++i) REAL(prior)[i] = 1;
    UNPROTECT(3);
    return SmallArms{rows, dim, prior};
}

// The shared parts for k arms, at most kSmallArms.
SmallArms smallArms(R_xlen_t k) {
    static SmallArms made[kSmallArms + 1] = {};
    if (made[k].rows == nullptr) {
        SmallArms m = makeArms(k);
        PROTECT(m.rows);
        PROTECT(m.dim);
        PROTECT(m.prior);
        kept(m.rows);
        kept(m.dim);
        kept(m.prior);
        UNPROTECT(3);
        made[k] = m;
    }
    return made[k];
}

}  // namespace

extern "C" {

SEXP expectedLossBatch(SEXP a1, SEXP b1, SEXP a2, SEXP b2, SEXP threads) {
    BEGIN_RCPP
    const R_xlen_t n = commonLength({a1, b1, a2, b2});
    const ShapePairs sh(a1, b1, a2, b2, n);
    return valueBatch(n, threadCount(threads), [&](std::size_t i) {
        return dec::expectedLoss(sh.first(i), sh.second(i));
    });
    END_RCPP
}

// expectedLoss()'s default path in one call: under the uniform prior, the
// quick check of its R checks on (succ1, trials1, succ2, trials2, threads),
// the loss of every case, named after the first count vector with one name
// per case, of class "expectedLoss".  `threads` NULL is the default, the
// option Tarvolen.threads or 1.  NULL wherever R's own path has something
// to say: arguments the quick check does not accept, a failure, an element
// that missed the stated accuracy (R's path computes the call again and
// raises or warns).
SEXP expectedLossDirect(SEXP succ1, SEXP trials1, SEXP succ2, SEXP trials2, SEXP threads) {
    BEGIN_RCPP
    if (Rf_isNull(threads)) threads = threadsOption();
    const SEXP counts[4] = {succ1, trials1, succ2, trials2};
    const R_xlen_t n = quickColumns(counts, 4, nullptr, nullptr, 0, 0, threads);
    if (n == 0) return R_NilValue;
    const CountColumn s1(succ1), t1(trials1), s2(succ2), t2(trials2);
    auto loss = [&](std::size_t i) {
        return dec::expectedLoss(Beta{1 + s1[i], 1 + (t1[i] - s1[i])},
                                 Beta{1 + s2[i], 1 + (t2[i] - s2[i])});
    };
    const int k = threadCount(threads);
    SEXP out = R_NilValue;
    if (k == 1) {
        out = valuesOnRThread(n, loss);
        if (out == R_NilValue) return R_NilValue;
        PROTECT(out);
    } else {
        try {
            out = valueBatch(n, k, loss);
        } catch (const std::exception&) {
            return R_NilValue;
        }
        PROTECT(out);
        static SEXP inexact = Rf_install("inexact");
        if (Rf_getAttrib(out, inexact) != R_NilValue) {
            UNPROTECT(1);
            return R_NilValue;
        }
    }
    for (SEXP x : counts) {
        SEXP nm = Rf_getAttrib(x, R_NamesSymbol);
        if (!Rf_isNull(nm) && Rf_xlength(nm) == n) {
            Rf_setAttrib(out, R_NamesSymbol, nm);
            break;
        }
    }
    static SEXP cls = kept(strings({"expectedLoss"}));
    Rf_setAttrib(out, R_ClassSymbol, cls);
    UNPROTECT(1);
    return out;
    END_RCPP
}

// One experiment of K arms (a and b of length K): one pass over nodes shared
// by all arms, or, where that leaves the experiment to the per-arm
// integrals, each arm a task.
SEXP probBestCall(SEXP a, SEXP b, SEXP threads) {
    BEGIN_RCPP
    const R_xlen_t n = commonLength({a, b});
    const DoubleColumn x = doubles(a, n), y = doubles(b, n);
    std::vector<Beta> arms;
    for (R_xlen_t i = 0; i < n; ++i) arms.push_back(Beta{x[i], y[i]});
    Shortfalls missed(1);
    const dec::ProbBest res = probBestOf(arms, threadCount(threads), missed);
    Rcpp::List out = Rcpp::List::create(
        Rcpp::Named("probBest") = Rcpp::NumericVector(res.probBest.begin(), res.probBest.end()),
        Rcpp::Named("expectedLoss") =
            Rcpp::NumericVector(res.expectedLoss.begin(), res.expectedLoss.end()));
    missed.attach(out);
    return out;
    END_RCPP
}

// probBest()'s default path in one call: under the uniform prior and with
// the arms named as R/decision.R's arm_names() names them from `succ` or
// `trials`, the quick check on (succ, trials, threads), the experiment
// computed as probBestCall() computes it, and the "probBest" frame as the R
// function builds it.  `threads` NULL is the default, the option
// Tarvolen.threads or 1.  NULL wherever R's own path has something to say:
// arguments the quick check does not accept, fewer than 2 arms, names that
// are missing or repeated, a failure, a result that missed the stated
// accuracy.
SEXP probBestDirect(SEXP succ, SEXP trials, SEXP threads) {
    BEGIN_RCPP
    if (Rf_isNull(threads)) threads = threadsOption();
    const SEXP counts[2] = {succ, trials};
    const R_xlen_t n = quickColumns(counts, 2, nullptr, nullptr, 0, 0, threads);
    if (n < 2) return R_NilValue;
    // The arms' names: those of succ (else of trials) where there is one
    // per arm, else "arm 1", "arm 2", ...; missing or repeated ones are R's
    // to report.  Given ones are shared with the counts, as R's path shares
    // them.
    SEXP names = Rf_getAttrib(succ, R_NamesSymbol);
    if (Rf_isNull(names)) names = Rf_getAttrib(trials, R_NamesSymbol);
    if (!Rf_isNull(names) && Rf_xlength(names) == n) {
        if (TYPEOF(names) != STRSXP || ATTRIB(names) != R_NilValue ||
            Rf_any_duplicated(names, FALSE)) {
            return R_NilValue;
        }
        for (R_xlen_t i = 0; i < n; ++i) {
            if (STRING_ELT(names, i) == NA_STRING) return R_NilValue;
        }
    } else {
        names = R_NilValue;
    }
    const CountColumn sCol(succ), tCol(trials);
    std::vector<Beta> arms;
    arms.reserve(static_cast<std::size_t>(n));
    for (R_xlen_t i = 0; i < n; ++i) {
        const double s = sCol[i], t = tCol[i];
        arms.push_back(Beta{1 + s, 1 + (t - s)});
    }
    dec::ProbBest res;
    try {
        Shortfalls missed(1);
        res = probBestOf(arms, threadCount(threads), missed);
        if (missed.any()) return R_NilValue;
    } catch (const std::exception&) {
        return R_NilValue;
    }
    PROTECT(names);
    SEXP out = PROTECT(Rf_allocVector(VECSXP, 5));
    SEXP si = Rf_allocVector(INTSXP, n);
    SET_VECTOR_ELT(out, 0, si);
    SEXP ti = Rf_allocVector(INTSXP, n);
    SET_VECTOR_ELT(out, 1, ti);
    SEXP mean = Rf_allocVector(REALSXP, n);
    SET_VECTOR_ELT(out, 2, mean);
    SEXP best = Rf_allocVector(REALSXP, n);
    SET_VECTOR_ELT(out, 3, best);
    SEXP loss = Rf_allocVector(REALSXP, n);
    SET_VECTOR_ELT(out, 4, loss);
    SEXP shapes = PROTECT(Rf_allocVector(REALSXP, 2 * n));
    int* sp = INTEGER(si);
    int* tp = INTEGER(ti);
    double* mp = REAL(mean);
    double* bp = REAL(best);
    double* lp = REAL(loss);
    double* hp = REAL(shapes);
    for (R_xlen_t i = 0; i < n; ++i) {
        sp[i] = static_cast<int>(sCol[i]);
        tp[i] = static_cast<int>(tCol[i]);
        const double a = arms[i].a, b = arms[i].b;
        mp[i] = a / (a + b);
        // Into [0, 1], where rounding may have placed it just outside.
        const double p = res.probBest[i];
        bp[i] = p < 0 ? 0.0 : (p > 1 ? 1.0 : p);
        lp[i] = res.expectedLoss[i];
        hp[i] = a;
        hp[i + n] = b;
    }
    static SEXP columns = kept(strings({"succ", "trials", "mean", "probBest", "expectedLoss"}));
    static SEXP shapeNames = [] {
        SEXP d = kept(Rf_allocVector(VECSXP, 2));
        SET_VECTOR_ELT(d, 1, strings({"shape1", "shape2"}));
        return d;
    }();
    static SEXP cls = kept(strings({"probBest", "data.frame"}));
    static SEXP shapesSym = Rf_install("shapes"), priorSym = Rf_install("prior");
    const SmallArms common = n <= kSmallArms ? smallArms(n) : makeArms(n);
    PROTECT(common.rows);
    PROTECT(common.dim);
    PROTECT(common.prior);
    Rf_setAttrib(out, R_NamesSymbol, columns);
    Rf_setAttrib(out, R_RowNamesSymbol, Rf_isNull(names) ? common.rows : names);
    Rf_setAttrib(shapes, R_DimSymbol, common.dim);
    Rf_setAttrib(shapes, R_DimNamesSymbol, shapeNames);
    Rf_setAttrib(out, shapesSym, shapes);
    Rf_setAttrib(out, priorSym, common.prior);
    Rf_setAttrib(out, R_ClassSymbol, cls);
    UNPROTECT(6);
    return out;
    END_RCPP
}

// Many experiments at once (the segments of an A/B test): a and b hold the
// arms of every experiment one after another, sizes[e] of them for
// experiment e (each at least 2).  Each experiment is one task, computed as
// probBestCall() computes it (the shared pass, on one thread), so the
// results are the same bits whatever the thread count and whatever the
// batch.  The missed accuracy is by experiment.
SEXP probBestBatch(SEXP a, SEXP b, SEXP sizes, SEXP threads) {
    BEGIN_RCPP
    const R_xlen_t n = commonLength({a, b});
    if (Rf_xlength(a) != n || Rf_xlength(b) != n) {
        throw Rcpp::not_compatible("argument lengths differ");
    }
    const DoubleColumn x = doubles(a, n), y = doubles(b, n);
    if (TYPEOF(sizes) != INTSXP) throw Rcpp::not_compatible("expecting an integer vector");
    const R_xlen_t m = Rf_xlength(sizes);
    const int* k = INTEGER_RO(sizes);
    std::vector<std::size_t> start(static_cast<std::size_t>(m) + 1, 0);
    for (R_xlen_t e = 0; e < m; ++e) {
        if (k[e] == NA_INTEGER || k[e] < 2) {
            throw std::invalid_argument("probBest: every experiment needs at least 2 arms");
        }
        start[e + 1] = start[e] + static_cast<std::size_t>(k[e]);
    }
    if (start[m] != static_cast<std::size_t>(n)) {
        throw std::invalid_argument(
            "probBest: the experiments' sizes do not sum to the arms given");
    }
    for (R_xlen_t i = 0; i < n; ++i) dec::checkShapes(Beta{x[i], y[i]}, "probBest");
    Rcpp::NumericVector best(n), loss(n);
    double* pb = best.begin();
    double* pl = loss.begin();
    Shortfalls missed(m);
    run(
        m, threadCount(threads), 1,
        [&](std::size_t e) {
            std::vector<Beta> arms;
            arms.reserve(start[e + 1] - start[e]);
            for (std::size_t i = start[e]; i < start[e + 1]; ++i) arms.push_back(Beta{x[i], y[i]});
            const dec::ProbBest r = dec::probBest(arms);
            std::copy(r.probBest.begin(), r.probBest.end(), pb + start[e]);
            std::copy(r.expectedLoss.begin(), r.expectedLoss.end(), pl + start[e]);
        },
        &missed);
    Rcpp::List out = Rcpp::List::create(Rcpp::Named("probBest") = best,
                                        Rcpp::Named("expectedLoss") = loss);
    missed.attach(out);
    return out;
    END_RCPP
}

SEXP relativeTailBatch(SEXP a1, SEXP b1, SEXP a2, SEXP b2, SEXP delta, SEXP threads) {
    BEGIN_RCPP
    return pairValueBatch(a1, b1, a2, b2, delta, threads, dec::relativeTail);
    END_RCPP
}

SEXP relativeCIBatch(SEXP a1, SEXP b1, SEXP a2, SEXP b2, SEXP tailProb, SEXP threads) {
    BEGIN_RCPP
    return pairEndsBatch(a1, b1, a2, b2, tailProb, threads, dec::relativeCILow,
                         dec::relativeCIHigh);
    END_RCPP
}

SEXP centralCIBatch(SEXP a, SEXP b, SEXP alphaLevel, SEXP threads) {
    BEGIN_RCPP
    return shapeIntervalBatch(a, b, alphaLevel, threads, dec::centralCI);
    END_RCPP
}

SEXP hpdCIBatch(SEXP a, SEXP b, SEXP alphaLevel, SEXP threads) {
    BEGIN_RCPP
    return shapeIntervalBatch(a, b, alphaLevel, threads, dec::hpdCI);
    END_RCPP
}

// singleCI()'s default path in one call: under the uniform prior with the
// fast method, the quick check of R/validate.R's prepare() on (succ,
// trials, alphaLevel, threads), the interval of `type` ("centred",
// "central" or "hpd", exactly) for every case, and the result frame.  NULL
// wherever R's own path has something to say or to check: arguments the
// quick check does not accept, another type, an element that failed or that
// missed the stated accuracy.  R's path then computes the call again and
// raises, warns or fills in NA as it does for any call.  `threads` NULL is
// the default, the option Tarvolen.threads or 1.
SEXP singleCIDirect(SEXP succ, SEXP trials, SEXP alphaLevel, SEXP threads, SEXP type,
                    SEXP checks) {
    BEGIN_RCPP
    if (Rf_isNull(threads)) threads = threadsOption();
    if (TYPEOF(type) != STRSXP || Rf_xlength(type) != 1 || ATTRIB(type) != R_NilValue) {
        return R_NilValue;
    }
    const char* kind = CHAR(STRING_ELT(type, 0));
    const int which = std::strcmp(kind, "centred") == 0   ? 0
                      : std::strcmp(kind, "central") == 0 ? 1
                      : std::strcmp(kind, "hpd") == 0     ? 2
                                                          : -1;
    if (which < 0) return R_NilValue;
    // The quick check on the columns as given, alphaLevel's range looked up
    // once in `checks`.  The centred interval is centred on the sample
    // proportion: a trial at least.
    static KeptRanges<1> ranges({"alphaLevel"});
    const SEXP counts[2] = {succ, trials};
    const SEXP reals[1] = {alphaLevel};
    const R_xlen_t n =
        quickColumns(counts, 2, reals, ranges.of(checks), 1, which == 0 ? 1 : 0, threads);
    if (n == 0) return R_NilValue;
    // The data pointers taken here, on R's thread (an ALTREP vector such as
    // 1:10 may allocate to give one), for the workers to read.
    const CountColumn sCol(succ), tCol(trials), aCol(alphaLevel);
    auto interval = [&](std::size_t i) {
        const double s = sCol[i], t = tCol[i];
        const double al = aCol[i];
        const Beta p{1 + s, 1 + (t - s)};
        if (which == 0) return tarvolen::fast::centredInterval(p, s / t, al);
        const ::Bounds b = which == 1 ? dec::centralCI(p, al) : dec::hpdCI(p, al);
        return tarvolen::fast::Interval{b.lower, b.upper};
    };
    const int k = threadCount(threads);
    SEXP ends = R_NilValue;
    if (k == 1) {
        // On R's thread, without the pool: the cases in turn, each with its
        // shortfall taken (any sends the call to R's path, which warns).
        SEXP lower = PROTECT(Rf_allocVector(REALSXP, n));
        SEXP upper = PROTECT(Rf_allocVector(REALSXP, n));
        bool ok = true;
        try {
            interruptible([&] {
                tarvolen::clearInterrupt();
                for (R_xlen_t i = 0; ok && i < n; ++i) {
                    tarvolen::quad::takeShortfall();
                    const tarvolen::fast::Interval r = interval(static_cast<std::size_t>(i));
                    REAL(lower)[i] = r.lower;
                    REAL(upper)[i] = r.upper;
                    if (tarvolen::quad::takeShortfall() != 0) ok = false;
                }
            });
        } catch (const tarvolen::Interrupted&) {
            throw;
        } catch (const std::exception&) {
            ok = false;
        }
        if (!ok) {
            UNPROTECT(2);
            return R_NilValue;
        }
        SEXP out = singleFrame(succ, trials, alphaLevel, n, lower, upper, which);
        UNPROTECT(2);
        return out;
    }
    try {
        ends = intervalBatch(n, k, interval);
    } catch (const std::exception&) {
        return R_NilValue;
    }
    if (Rf_getAttrib(ends, Rf_install("inexact")) != R_NilValue) return R_NilValue;
    PROTECT(ends);
    SEXP out = singleFrame(succ, trials, alphaLevel, n, VECTOR_ELT(ends, 0), VECTOR_ELT(ends, 1),
                           which);
    UNPROTECT(1);
    return out;
    END_RCPP
}

}  // extern "C"
