// The default names of K arms, "arm 1", "arm 2", ..., for the R path of
// probBest() and expectedLoss(): R's paste() makes a million of them in
// 0.3 to 0.6 s without looking for an interrupt; here R's interrupt check
// runs every 65,536 names (a few ms).  Plain C in this frame (a stack
// buffer, protected R objects only), so R's long jump out of the check
// leaves nothing behind.

#include <cstdio>

#include <R.h>
#include <Rinternals.h>

extern "C" {

// k: a whole number >= 0 (checked in R).
SEXP armNames(SEXP k) {
    const double kd = Rf_asReal(k);
    if (!(kd >= 0 && kd <= 4503599627370496.0)) {
        Rf_error("armNames: expected a count of arms between 0 and 2^52, got %g", kd);
    }
    const R_xlen_t n = static_cast<R_xlen_t>(kd);
    SEXP out = PROTECT(Rf_allocVector(STRSXP, n));
    char buf[32];
    for (R_xlen_t i = 0; i < n; ++i) {
        if ((i & 0xFFFF) == 0xFFFF) R_CheckUserInterrupt();
        std::snprintf(buf, sizeof buf, "arm %.0f", static_cast<double>(i + 1));
        SET_STRING_ELT(out, i, Rf_mkChar(buf));
    }
    UNPROTECT(1);
    return out;
}

}  // extern "C"
