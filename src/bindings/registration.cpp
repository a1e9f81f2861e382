// The routine table: every .Call entry point under its name, with its
// number of arguments, so that R checks the count before it calls one (an
// unchecked wrong count would read past the arguments given and end the
// session).  Symbols are found through this table only.

#include <R.h>
#include <R_ext/Rdynload.h>
#include <Rinternals.h>

#include "util/interrupt.h"

// Entry points of the other engines: a group's lines are in the table when
// its source file is in the tree (and then src/Makevars must list its object
// file, or the library does not link).
#if defined(__has_include)
#if __has_include("bindings/fast_batch.cpp")
#define TARVOLEN_HAS_FAST_BATCH 1
#endif
#if __has_include("bindings/decision_batch.cpp")
#define TARVOLEN_HAS_DECISION_BATCH 1
#endif
#if __has_include("bindings/plan_batch.cpp")
#define TARVOLEN_HAS_PLAN_BATCH 1
#endif
#endif
#ifndef TARVOLEN_HAS_FAST_BATCH
#define TARVOLEN_HAS_FAST_BATCH 0
#endif
#ifndef TARVOLEN_HAS_DECISION_BATCH
#define TARVOLEN_HAS_DECISION_BATCH 0
#endif
#ifndef TARVOLEN_HAS_PLAN_BATCH
#define TARVOLEN_HAS_PLAN_BATCH 0
#endif

extern "C" {

// bindings/entry_points.cpp
SEXP singleCI(SEXP, SEXP, SEXP, SEXP);
SEXP pdiff(SEXP, SEXP, SEXP, SEXP, SEXP, SEXP);
SEXP pdiffCI(SEXP, SEXP, SEXP, SEXP, SEXP, SEXP);
SEXP pdiffInRegionCall(SEXP, SEXP, SEXP, SEXP, SEXP);

// bindings/batch.cpp
SEXP singleCIBatch(SEXP, SEXP, SEXP, SEXP);
SEXP pdiffBatch(SEXP, SEXP, SEXP, SEXP, SEXP, SEXP, SEXP);
SEXP pdiffCIBatch(SEXP, SEXP, SEXP, SEXP, SEXP, SEXP);
SEXP pdiffInRegionBatch(SEXP, SEXP, SEXP, SEXP, SEXP, SEXP);

// bindings/quick_check.cpp
SEXP quickCheck(SEXP, SEXP, SEXP, SEXP, SEXP);
// bindings/tally.cpp
SEXP workTally(SEXP);
SEXP armNames(SEXP);

#if TARVOLEN_HAS_FAST_BATCH
SEXP fastSingleCIBatch(SEXP, SEXP, SEXP, SEXP, SEXP);
SEXP fastPdiffBatch(SEXP, SEXP, SEXP, SEXP, SEXP, SEXP, SEXP);
SEXP fastPdiffCIBatch(SEXP, SEXP, SEXP, SEXP, SEXP, SEXP);
SEXP fastPdiffInRegionBatch(SEXP, SEXP, SEXP, SEXP, SEXP, SEXP);
// bindings/fast_cases.cpp
SEXP fastPdiffCases(SEXP, SEXP, SEXP, SEXP, SEXP, SEXP, SEXP);
SEXP fastPdiffInRegionCases(SEXP, SEXP, SEXP, SEXP, SEXP, SEXP, SEXP);
SEXP pdiffDirect(SEXP, SEXP, SEXP, SEXP, SEXP, SEXP, SEXP, SEXP, SEXP);
SEXP pdiffInRegionDirect(SEXP, SEXP, SEXP, SEXP, SEXP, SEXP, SEXP, SEXP);
#endif

#if TARVOLEN_HAS_DECISION_BATCH
SEXP expectedLossBatch(SEXP, SEXP, SEXP, SEXP, SEXP);
SEXP expectedLossDirect(SEXP, SEXP, SEXP, SEXP, SEXP);
SEXP probBestCall(SEXP, SEXP, SEXP);
SEXP probBestDirect(SEXP, SEXP, SEXP);
SEXP probBestBatch(SEXP, SEXP, SEXP, SEXP);
SEXP relativeTailBatch(SEXP, SEXP, SEXP, SEXP, SEXP, SEXP);
SEXP relativeCIBatch(SEXP, SEXP, SEXP, SEXP, SEXP, SEXP);
SEXP centralCIBatch(SEXP, SEXP, SEXP, SEXP);
SEXP hpdCIBatch(SEXP, SEXP, SEXP, SEXP);
SEXP singleCIDirect(SEXP, SEXP, SEXP, SEXP, SEXP, SEXP);
#endif

#if TARVOLEN_HAS_PLAN_BATCH
// bindings/plan_batch.cpp
SEXP planBatch(SEXP, SEXP, SEXP, SEXP, SEXP, SEXP, SEXP, SEXP, SEXP, SEXP, SEXP, SEXP, SEXP,
               SEXP);
SEXP planSampleSize(SEXP, SEXP, SEXP, SEXP, SEXP, SEXP, SEXP, SEXP);
SEXP assuranceDirect(SEXP, SEXP, SEXP, SEXP, SEXP);
#endif
// bindings/lift_batch.cpp
SEXP diffDensityBatch(SEXP, SEXP, SEXP, SEXP, SEXP, SEXP);
SEXP ratioDensityBatch(SEXP, SEXP, SEXP, SEXP, SEXP, SEXP);

}  // extern "C"

namespace {

#define TARVOLEN_ENTRY(name, symbol, args) \
    { name, reinterpret_cast<DL_FUNC>(&symbol), args }

const R_CallMethodDef callMethods[] = {
    TARVOLEN_ENTRY("singleCI", singleCI, 4),
    TARVOLEN_ENTRY("pdiff", pdiff, 6),
    TARVOLEN_ENTRY("pdiffCI", pdiffCI, 6),
    TARVOLEN_ENTRY("pdiffInRegion", pdiffInRegionCall, 5),
    TARVOLEN_ENTRY("singleCIBatch", singleCIBatch, 4),
    TARVOLEN_ENTRY("pdiffBatch", pdiffBatch, 7),
    TARVOLEN_ENTRY("pdiffCIBatch", pdiffCIBatch, 6),
    TARVOLEN_ENTRY("pdiffInRegionBatch", pdiffInRegionBatch, 6),
    TARVOLEN_ENTRY("quickCheck", quickCheck, 5),
    TARVOLEN_ENTRY("workTally", workTally, 1),
    TARVOLEN_ENTRY("armNames", armNames, 1),
#if TARVOLEN_HAS_FAST_BATCH
    TARVOLEN_ENTRY("fastSingleCIBatch", fastSingleCIBatch, 5),
    TARVOLEN_ENTRY("fastPdiffBatch", fastPdiffBatch, 7),
    TARVOLEN_ENTRY("fastPdiffCIBatch", fastPdiffCIBatch, 6),
    TARVOLEN_ENTRY("fastPdiffInRegionBatch", fastPdiffInRegionBatch, 6),
    TARVOLEN_ENTRY("fastPdiffCases", fastPdiffCases, 7),
    TARVOLEN_ENTRY("fastPdiffInRegionCases", fastPdiffInRegionCases, 7),
    TARVOLEN_ENTRY("pdiffDirect", pdiffDirect, 9),
    TARVOLEN_ENTRY("pdiffInRegionDirect", pdiffInRegionDirect, 8),
#endif
#if TARVOLEN_HAS_DECISION_BATCH
    TARVOLEN_ENTRY("expectedLossBatch", expectedLossBatch, 5),
    TARVOLEN_ENTRY("expectedLossDirect", expectedLossDirect, 5),
    TARVOLEN_ENTRY("probBestCall", probBestCall, 3),
    TARVOLEN_ENTRY("probBestDirect", probBestDirect, 3),
    TARVOLEN_ENTRY("probBestBatch", probBestBatch, 4),
    TARVOLEN_ENTRY("relativeTailBatch", relativeTailBatch, 6),
    TARVOLEN_ENTRY("relativeCIBatch", relativeCIBatch, 6),
    TARVOLEN_ENTRY("centralCIBatch", centralCIBatch, 4),
    TARVOLEN_ENTRY("hpdCIBatch", hpdCIBatch, 4),
    TARVOLEN_ENTRY("singleCIDirect", singleCIDirect, 6),
#endif
#if TARVOLEN_HAS_PLAN_BATCH
    TARVOLEN_ENTRY("planBatch", planBatch, 14),
    TARVOLEN_ENTRY("planSampleSize", planSampleSize, 8),
    TARVOLEN_ENTRY("assuranceDirect", assuranceDirect, 5),
#endif
    TARVOLEN_ENTRY("diffDensityBatch", diffDensityBatch, 6),
    TARVOLEN_ENTRY("ratioDensityBatch", ratioDensityBatch, 6),
    {nullptr, nullptr, 0}};

#undef TARVOLEN_ENTRY

}  // namespace

namespace {

// R's interrupt check, without its long jump: R_ToplevelExec returns FALSE
// where the check jumped (the user pressed Ctrl-C), and the computation
// that polled unwinds by an exception instead.  Called only on R's thread
// (util/interrupt.h).
void checkInterruptNow(void*) { R_CheckUserInterrupt(); }
bool userInterrupted() { return R_ToplevelExec(checkInterruptNow, nullptr) == FALSE; }

}  // namespace

extern "C" void R_init_Tarvolen(DllInfo* dll) {
    tarvolen::setInterruptHook(userInterrupted);
    R_registerRoutines(dll, nullptr, callMethods, nullptr, nullptr);
    R_useDynamicSymbols(dll, FALSE);
    R_forceSymbols(dll, FALSE);
}
