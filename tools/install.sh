#!/usr/bin/env bash
# Builds and installs the package into the project-local library ./.rlib.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
export R_LIBS_USER="$root/.rlib"
bash "$root/tools/setup.sh"
# Build from a copy, so that no object files are left in the work tree.
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
(cd "$stage" && R CMD build --no-build-vignettes --no-manual "$root" >build.log 2>&1) || {
  cat "$stage/build.log" >&2; exit 1; }
R CMD INSTALL --library="$R_LIBS_USER" "$stage"/Tarvolen_*.tar.gz >"$stage/install.log" 2>&1 || {
  cat "$stage/install.log" >&2; exit 1; }
echo "install: Tarvolen $(Rscript -e 'cat(format(packageVersion("Tarvolen")))') in $R_LIBS_USER"
