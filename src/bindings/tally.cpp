// An internal entry point for the benchmarks: the work that the shared
// integrator and root finder have done on R's thread since the last call
// (quad/tally.h), and a fresh start if asked for.  R/tally.R wraps it as work_count();
// it is not part of the package's interface.

#include <R.h>
#include <Rinternals.h>

#include "quad/tally.h"

extern "C" {

// c(integrals, panels, searches, evaluations), as doubles; with `reset`
// TRUE the tally then starts afresh.
SEXP workTally(SEXP reset) {
    const tarvolen::quad::Tally t = tarvolen::quad::tally();
    if (Rf_asLogical(reset) == TRUE) tarvolen::quad::takeTally();
    SEXP out = PROTECT(Rf_allocVector(REALSXP, 4));
    REAL(out)[0] = static_cast<double>(t.integrals);
    REAL(out)[1] = static_cast<double>(t.panels);
    REAL(out)[2] = static_cast<double>(t.searches);
    REAL(out)[3] = static_cast<double>(t.evaluations);
    SEXP names = PROTECT(Rf_allocVector(STRSXP, 4));
    SET_STRING_ELT(names, 0, Rf_mkChar("integrals"));
    SET_STRING_ELT(names, 1, Rf_mkChar("panels"));
    SET_STRING_ELT(names, 2, Rf_mkChar("searches"));
    SET_STRING_ELT(names, 3, Rf_mkChar("evaluations"));
    Rf_setAttrib(out, R_NamesSymbol, names);
    UNPROTECT(2);
    return out;
}

}  // extern "C"
