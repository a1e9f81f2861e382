#!/usr/bin/env bash
# Builds the package tarball with its vignette and installs it into the
# project-local library ./.rlib (so vignette("ab-test", package = "Tarvolen")
# finds it).  Needs only R packages (tools/setup.sh installs them).
#
# An install made here from the same tree is kept: the hash of the tree
# (tree_hash, tools/common.sh) is stored with the installed package, and a
# tree whose hash differs in any way (a file changed, added or removed,
# committed or not; another R or Rcpp or BH) is built and installed again.
# An install by other means (R CMD INSTALL of the tree) replaces the
# package's folder and the stored hash with it, so it is rebuilt here too.
# TARVOLEN_REBUILD=1 rebuilds in any case.
set -euo pipefail
. "$(dirname "${BASH_SOURCE[0]}")/common.sh"
bash "$tv_root/tools/setup.sh"
stamp="$R_LIBS_USER/Tarvolen/tree.sha256"
hash=$(tree_hash)
if [ "${TARVOLEN_REBUILD:-0}" != 1 ] && [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$hash" ] &&
  [ -f "$R_LIBS_USER/Tarvolen/doc/ab-test.html" ]; then
  echo "install: Tarvolen in $R_LIBS_USER is built from this tree (hash ${hash:0:12}); not rebuilt"
  exit 0
fi
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
tarball=$(build_tarball "$stage")
R CMD INSTALL --library="$R_LIBS_USER" "$tarball" >"$stage/install.log" 2>&1 || {
  cat "$stage/install.log" >&2; exit 1; }
# The hash of the tree as it was before the build: a change made during the
# build differs from it, and the next run rebuilds.
printf '%s\n' "$hash" >"$stamp"
echo "install: Tarvolen $(Rscript -e 'cat(format(packageVersion("Tarvolen")))') in $R_LIBS_USER"
