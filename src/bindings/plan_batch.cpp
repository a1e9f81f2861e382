// Entry points of the planning sums (plan/plan.h): assurance, power and
// the predictive probability as one vectorised batch, and the size search.
// The R side (R/plan.R) validates every argument and forms the columns.

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <vector>

#include <Rcpp.h>

#include "bindings/batch.h"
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

}  // extern "C"
