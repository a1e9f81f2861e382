#!/usr/bin/env bash
# Interleaved R timings at a billion trials: rounds of (before, after, peer),
# each a fresh R process over the same cells (bench/fast/large_r.R), then the
# median seconds per call and the ratios.  The peer is the expert's
# integrate() of P(p1 > p2) (pdiff's peer); for the other calls its time is
# the yardstick of one such integral.
#   bash bench/fast/large_r.sh BEFORE_LIB AFTER_LIB [ROUNDS]
# where each LIB holds an installed copy of the package (e.g. one built from
# the commit before a change, and .rlib).
set -euo pipefail
before=$1
after=$2
rounds=${3:-3}
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$here/../.." && pwd)
out=$(mktemp)
for r in $(seq "$rounds"); do
  for who in before after peer; do
    lib=$after
    [ "$who" = before ] && lib=$before
    R_LIBS="$after" TARVOLEN_ROOT="$root" Rscript "$here/large_r.R" "$lib" "$who" >> "$out"
  done
done
Rscript -e '
options(width = 200)
d <- read.csv(commandArgs(TRUE)[1], header = FALSE,
              col.names = c("who", "cell", "call", "sec", "value"))
m <- aggregate(sec ~ who + cell + call, d, median)
w <- reshape(m, idvar = c("cell", "call"), timevar = "who", direction = "wide")
peer <- m[m$who == "peer", c("cell", "sec")]
w$peer <- peer$sec[match(w$cell, peer$cell)]
w <- data.frame(cell = w$cell, call = w$call,
                before_us = 1e6 * w$sec.before, after_us = 1e6 * w$sec.after,
                speedup = w$sec.before / w$sec.after,
                integrate_over_before = w$peer / w$sec.before,
                integrate_over_after = w$peer / w$sec.after)
print(format(w[order(w$cell, w$call), ], digits = 3), row.names = FALSE)
v <- d[d$who != "peer" & !duplicated(d[c("who", "cell", "call")]), ]
vw <- reshape(v[c("who", "cell", "call", "value")], idvar = c("cell", "call"),
              timevar = "who", direction = "wide")
cat("\nvalues (before | after):\n")
for (i in seq_len(nrow(vw))) cat(sprintf("%-24s %-13s %s | %s\n", vw$cell[i], vw$call[i],
                                         vw$value.before[i], vw$value.after[i]))
' "$out"
rm -f "$out"
