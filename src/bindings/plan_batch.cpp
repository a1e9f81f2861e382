// Entry points of the planning sums (plan/plan.h): assurance, power and
// the predictive probability as one vectorised batch, and the size search.
// The R side (R/plan.R) validates every argument and forms the columns.

#include <clocale>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <exception>
#include <stdexcept>
#include <string>
#include <vector>

#include <Rcpp.h>

#include "bindings/batch.h"
#include "bindings/quick_check.h"
#include "plan/plan.h"

using namespace tarvolen::batch;
namespace plan = tarvolen::plan;

namespace {

// The rule from c(kind, delta, threshold, loss, halfWidth) and the prior
// shapes c(a1, b1, a2, b2).
plan::Rule ruleFrom(SEXP rule, SEXP prior) {
    if (TYPEOF(rule) != REALSXP || Rf_xlength(rule) != 5) {
        throw Rcpp::not_compatible("expecting the rule as 5 numbers");
    }
    if (TYPEOF(prior) != REALSXP || Rf_xlength(prior) != 4) {
        throw Rcpp::not_compatible("expecting the 4 prior shapes");
    }
    const double* r = REAL_RO(rule);
    const double* p = REAL_RO(prior);
    plan::Rule out;
    const int kind = static_cast<int>(r[0]);
    if (kind < 0 || kind > 3) throw std::invalid_argument("unknown rule kind");
    out.kind = static_cast<plan::RuleKind>(kind);
    out.delta = r[1];
    out.threshold = r[2];
    out.loss = r[3];
    out.halfWidth = r[4];
    out.prior1 = tarvolen::fast::Beta{p[0], p[1]};
    out.prior2 = tarvolen::fast::Beta{p[2], p[3]};
    return out;
}

plan::LawKind lawFrom(SEXP law) {
    const int k = tarvolen::asInt(law);
    if (k != 0 && k != 1) throw std::invalid_argument("unknown outcome law");
    return static_cast<plan::LawKind>(k);
}

plan::Arm armOf(plan::LawKind law, double n, double x, double y, double s0, double t0) {
    plan::Arm a;
    a.n = static_cast<std::int64_t>(n);
    a.law = law;
    a.p = x;
    a.a = x;
    a.b = y;
    a.succ0 = static_cast<std::int64_t>(s0);
    a.trials0 = static_cast<std::int64_t>(t0);
    return a;
}

// The words of assurance()'s default result (the design and the rule) for
// the rates last asked for, kept with what R's formatting of them depends
// on: the options digits, scipen and OutDec and the character locale.  Any
// change of these computes the words again in R.
class DefaultWords {
public:
    // c(design words, rule words) for rates (p1, p2); `texts` is the R
    // function that forms them.
    SEXP get(double p1, double p2, SEXP texts) {
        const Key key = current(p1, p2);
        if (words_ != R_NilValue && key == key_) return words_;
        SEXP p1s = PROTECT(Rf_ScalarReal(p1));
        SEXP p2s = PROTECT(Rf_ScalarReal(p2));
        SEXP call = PROTECT(Rf_lang3(texts, p1s, p2s));
        int failed = 0;
        SEXP w = R_tryEvalSilent(call, R_GlobalEnv, &failed);
        if (failed || TYPEOF(w) != STRSXP || Rf_xlength(w) != 2) {
            UNPROTECT(3);
            return R_NilValue;
        }
        R_PreserveObject(w);
        MARK_NOT_MUTABLE(w);
        if (words_ != R_NilValue) R_ReleaseObject(words_);
        words_ = w;
        key_ = key;
        UNPROTECT(3);
        return words_;
    }

private:
    struct Key {
        double p1 = 0, p2 = 0;
        std::string digits, scipen, outDec, ctype;
        bool operator==(const Key& o) const {
            return std::memcmp(&p1, &o.p1, sizeof p1) == 0 &&
                   std::memcmp(&p2, &o.p2, sizeof p2) == 0 && digits == o.digits &&
                   scipen == o.scipen && outDec == o.outDec && ctype == o.ctype;
        }
    };
    // An option as text: its type, length and contents (NULL: empty).
    static std::string option(const char* name) {
        SEXP x = Rf_GetOption1(Rf_install(name));
        std::string out = std::to_string(TYPEOF(x)) + ":" + std::to_string(Rf_xlength(x)) + ":";
        if (Rf_xlength(x) < 1) return out;
        switch (TYPEOF(x)) {
        case INTSXP:
        case LGLSXP:
            return out + std::to_string(INTEGER(x)[0]);
        case REALSXP: {
            const double v = REAL(x)[0];
            return out + std::string(reinterpret_cast<const char*>(&v), sizeof v);
        }
        case STRSXP:
            return out + CHAR(STRING_ELT(x, 0));
        default:
            return out + "?";
        }
    }
    static Key current(double p1, double p2) {
        Key k;
        k.p1 = p1;
        k.p2 = p2;
        k.digits = option("digits");
        k.scipen = option("scipen");
        k.outDec = option("OutDec");
        const char* c = std::setlocale(LC_CTYPE, nullptr);
        k.ctype = c == nullptr ? "" : c;
        return k;
    }
    SEXP words_ = R_NilValue;
    Key key_;
};

SEXP keptString(const char* x) {
    SEXP s = Rf_mkString(x);
    R_PreserveObject(s);
    MARK_NOT_MUTABLE(s);
    return s;
}

}  // namespace

extern "C" {

SEXP planBatch(SEXP n1, SEXP n2, SEXP s01, SEXP t01, SEXP s02, SEXP t02, SEXP law, SEXP x1,
               SEXP y1, SEXP x2, SEXP y2, SEXP rule, SEXP prior, SEXP threads) {
    BEGIN_RCPP
    const R_xlen_t n = commonLength({n1, n2, s01, t01, s02, t02, x1, y1, x2, y2});
    const DoubleColumn cn1 = doubles(n1, n), cn2 = doubles(n2, n), cs1 = doubles(s01, n),
                       ct1 = doubles(t01, n), cs2 = doubles(s02, n), ct2 = doubles(t02, n),
                       cx1 = doubles(x1, n), cy1 = doubles(y1, n), cx2 = doubles(x2, n),
                       cy2 = doubles(y2, n);
    const plan::Rule r = ruleFrom(rule, prior);
    const plan::LawKind kind = lawFrom(law);
    Rcpp::NumericVector value(n), error(n), evals(n), fullEvals(n), engineEvals(n);
    double* v = value.begin();
    double* e = error.begin();
    double* c = evals.begin();
    double* cf = fullEvals.begin();
    double* ce = engineEvals.begin();
    run(n, threadCount(threads), 1, [&](std::size_t i) {
        const plan::Arm a1 = armOf(kind, cn1[i], cx1[i], cy1[i], cs1[i], ct1[i]);
        const plan::Arm a2 = armOf(kind, cn2[i], cx2[i], cy2[i], cs2[i], ct2[i]);
        const plan::Result res = plan::successProbability(a1, a2, r);
        v[i] = res.value;
        e[i] = res.error;
        c[i] = static_cast<double>(res.evaluations);
        cf[i] = static_cast<double>(res.fullEvaluations);
        ce[i] = static_cast<double>(res.engineEvaluations);
    });
    return Rcpp::List::create(Rcpp::Named("value") = value, Rcpp::Named("error") = error,
                              Rcpp::Named("evaluations") = evals,
                              Rcpp::Named("fullEvaluations") = fullEvals,
                              Rcpp::Named("engineEvaluations") = engineEvals);
    END_RCPP
}

SEXP planSampleSize(SEXP law, SEXP design, SEXP rule, SEXP prior, SEXP target, SEXP ratio,
                    SEXP maxTrials, SEXP threads) {
    BEGIN_RCPP
    if (TYPEOF(design) != REALSXP || Rf_xlength(design) != 4) {
        throw Rcpp::not_compatible("expecting the design as 4 numbers");
    }
    const double* d = REAL_RO(design);
    const plan::LawKind kind = lawFrom(law);
    const plan::Rule r = ruleFrom(rule, prior);
    const plan::Arm a1 = armOf(kind, 0, d[0], d[1], 0, 0);
    const plan::Arm a2 = armOf(kind, 0, d[2], d[3], 0, 0);
    const double tgt = Rcpp::as<double>(target), rat = Rcpp::as<double>(ratio);
    const auto top = static_cast<std::int64_t>(Rcpp::as<double>(maxTrials));
    const int k = threadCount(threads);
    const plan::SizeResult s = interruptible([&] {
        tarvolen::clearInterrupt();
        return plan::sampleSize(a1, a2, r, tgt, rat, top, k);
    });
    return Rcpp::List::create(
        Rcpp::Named("trials1") = static_cast<double>(s.trials1),
        Rcpp::Named("trials2") = static_cast<double>(s.trials2),
        Rcpp::Named("assurance") = s.at.value, Rcpp::Named("error") = s.at.error,
        Rcpp::Named("below") = s.below.value, Rcpp::Named("belowError") = s.below.error,
        Rcpp::Named("visited1") =
            Rcpp::NumericVector(s.visited1.begin(), s.visited1.end()),
        Rcpp::Named("visitedValue") =
            Rcpp::NumericVector(s.visitedValue.begin(), s.visitedValue.end()));
    END_RCPP
}

// assurance()'s default path in one call: rates c(p1, p2), the default rule
// (P(p1 - p2 >= 0) >= 0.95 under the uniform prior), whole numbers of
// trials from 0 without NA, recycled.  The quick check, the sums and the
// result as the R function builds it: the values, of class "assurance",
// with the attributes error, trials1, trials2 (as doubles, recycled), what,
// design and rule, the words from `texts` (R/plan.R's
// plan_default_words()).  `threads` NULL is the default, the option
// Tarvolen.threads or 1.  NULL wherever R's own path has something to say:
// arguments the check does not accept, or a failure of the sums (R's path
// computes the call again and reports it).  An interrupt goes on up.
SEXP assuranceDirect(SEXP trials1, SEXP trials2, SEXP design, SEXP threads, SEXP texts) {
    BEGIN_RCPP
    if (Rf_isNull(threads)) threads = Rf_GetOption1(Rf_install("Tarvolen.threads"));
    int protects = 0;
    if (Rf_isNull(threads)) {
        threads = PROTECT(Rf_ScalarInteger(1));
        ++protects;
    }
    // The design: a plain numeric c(p1, p2) of rates (no dimensions).
    if (!((TYPEOF(design) == REALSXP || TYPEOF(design) == INTSXP) && !OBJECT(design) &&
          Rf_xlength(design) == 2 && Rf_getAttrib(design, R_DimSymbol) == R_NilValue)) {
        UNPROTECT(protects);
        return R_NilValue;
    }
    double p[2];
    for (int k = 0; k < 2; ++k) {
        if (TYPEOF(design) == REALSXP) {
            p[k] = REAL_RO(design)[k];
        } else {
            const int v = INTEGER_RO(design)[k];
            p[k] = v == NA_INTEGER ? NA_REAL : static_cast<double>(v);
        }
        if (!(p[k] >= 0 && p[k] <= 1)) {  // NA and NaN fail here
            UNPROTECT(protects);
            return R_NilValue;
        }
    }
    // The trials, checked as the trials of (0 successes, trials) pairs.
    static SEXP zero = [] {
        SEXP z = Rf_ScalarReal(0);
        R_PreserveObject(z);
        return z;
    }();
    static SEXP none = [] {
        SEXP z = Rf_allocVector(VECSXP, 0);
        R_PreserveObject(z);
        return z;
    }();
    SEXP counts = PROTECT(Rf_allocVector(VECSXP, 4));
    ++protects;
    SET_VECTOR_ELT(counts, 0, zero);
    SET_VECTOR_ELT(counts, 1, trials1);
    SET_VECTOR_ELT(counts, 2, zero);
    SET_VECTOR_ELT(counts, 3, trials2);
    const R_xlen_t n = tarvolen::batch::quickCases(counts, none, none, 0, threads);
    if (n == 0) {
        UNPROTECT(protects);
        return R_NilValue;
    }
    static DefaultWords words;
    SEXP w = words.get(p[0], p[1], texts);
    if (w == R_NilValue) {
        UNPROTECT(protects);
        return R_NilValue;
    }
    PROTECT(w);
    ++protects;
    // Element i of a plain numeric column of length 1 or n (checked above).
    auto count = [](SEXP x, R_xlen_t i) {
        const R_xlen_t j = Rf_xlength(x) == 1 ? 0 : i;
        return TYPEOF(x) == REALSXP ? REAL_RO(x)[j] : static_cast<double>(INTEGER_RO(x)[j]);
    };
    plan::Rule r;
    r.kind = plan::RuleKind(0);
    r.delta = 0;
    r.threshold = 0.95;
    r.loss = 0;
    r.halfWidth = 0;
    r.prior1 = tarvolen::fast::Beta{1, 1};
    r.prior2 = tarvolen::fast::Beta{1, 1};
    SEXP value = PROTECT(Rf_allocVector(REALSXP, n));
    SEXP error = PROTECT(Rf_allocVector(REALSXP, n));
    SEXP t1 = PROTECT(Rf_allocVector(REALSXP, n));
    SEXP t2 = PROTECT(Rf_allocVector(REALSXP, n));
    protects += 4;
    double* v = REAL(value);
    double* e = REAL(error);
    double* o1 = REAL(t1);
    double* o2 = REAL(t2);
    for (R_xlen_t i = 0; i < n; ++i) {
        o1[i] = count(trials1, i);
        o2[i] = count(trials2, i);
    }
    auto one = [&](std::size_t i) {
        const plan::Arm a1 = armOf(plan::LawKind(0), o1[i], p[0], 0, 0, 0);
        const plan::Arm a2 = armOf(plan::LawKind(0), o2[i], p[1], 0, 0, 0);
        const plan::Result res = plan::successProbability(a1, a2, r);
        v[i] = res.value;
        e[i] = res.error;
    };
    const int k = threadCount(threads);
    bool ok = true;
    try {
        if (k == 1) {
            // On R's thread, without the pool's bookkeeping.
            interruptible([&] {
                tarvolen::clearInterrupt();
                for (R_xlen_t i = 0; i < n; ++i) one(static_cast<std::size_t>(i));
            });
        } else {
            run(n, k, 1, one);
        }
    } catch (const std::exception&) {
        ok = false;
    }
    if (!ok) {
        UNPROTECT(protects);
        return R_NilValue;
    }
    static SEXP cls = keptString("assurance");
    static SEXP what = keptString("Power");
    static SEXP errorSym = Rf_install("error"), trials1Sym = Rf_install("trials1"),
                trials2Sym = Rf_install("trials2"), whatSym = Rf_install("what"),
                designSym = Rf_install("design"), ruleSym = Rf_install("rule");
    Rf_setAttrib(value, R_ClassSymbol, cls);
    Rf_setAttrib(value, errorSym, error);
    Rf_setAttrib(value, trials1Sym, t1);
    Rf_setAttrib(value, trials2Sym, t2);
    Rf_setAttrib(value, whatSym, what);
    Rf_setAttrib(value, designSym, Rf_ScalarString(STRING_ELT(w, 0)));
    Rf_setAttrib(value, ruleSym, Rf_ScalarString(STRING_ELT(w, 1)));
    UNPROTECT(protects);
    return value;
    END_RCPP
}

}  // extern "C"
