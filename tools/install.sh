#!/usr/bin/env bash
# Builds the package tarball with its vignette and installs it into the
# project-local library ./.rlib (so vignette("ab-test", package = "Tarvolen")
# finds it).  Needs only R packages (tools/setup.sh installs them).
set -euo pipefail
. "$(dirname "${BASH_SOURCE[0]}")/common.sh"
bash "$tv_root/tools/setup.sh"
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
tarball=$(build_tarball "$stage")
R CMD INSTALL --library="$R_LIBS_USER" "$tarball" >"$stage/install.log" 2>&1 || {
  cat "$stage/install.log" >&2; exit 1; }
echo "install: Tarvolen $(Rscript -e 'cat(format(packageVersion("Tarvolen")))') in $R_LIBS_USER"
