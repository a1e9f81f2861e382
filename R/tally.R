# Internal, for the benchmarks (bench/experts.R); not exported.
#
# The work that evaluating `expr` does in the shared integrator and root
# finder (src/quad/tally.h) on R's thread: c(integrals, panels, searches,
# evaluations).  Only work on R's thread is counted, so the call must run
# on one thread (threads = 1, the default).  A panel is one Gauss-Kronrod
# rule of the engine's order (41 points in the fast engine's tails and
# bands, 31 in expectedLoss(), 41 in probBest()'s shared pass); an
# evaluation is one value of a search's function (itself counted in panels
# where it is an integral), or one Newton step (a tail and a density) of
# the decision quantities' posterior windows.  Other work, the finite sums,
# closed forms and the one-sample Newton steps, is not counted.
work_count <- function(expr) {
  .Call(C_workTally, TRUE)
  force(expr)
  .Call(C_workTally, TRUE)
}
