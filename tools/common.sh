# Sourced by the project's scripts (tools/, fuzz/, bench/): the repository
# root, the project-local R library, Debian packages, the package tarball,
# time limits and the core's source list.  Not a script of its own.
#
#   . "$(dirname "${BASH_SOURCE[0]}")/common.sh"      (from tools/)

# The repository root, and the project-local R library every script uses.
tv_root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
export R_LIBS_USER="$tv_root/.rlib"
mkdir -p "$R_LIBS_USER"

# need_debian WHO PACKAGE...: installs the Debian packages with apt-get when
# run as root; otherwise stops with the command to run as root.  Nothing to
# do without packages.  WHO names the caller in the messages.
need_debian() {
  local who=$1
  shift
  [ $# -gt 0 ] || return 0
  if [ "$(id -u)" -ne 0 ]; then
    echo "$who: missing Debian packages; as root, run:" >&2
    echo "  apt-get install -y $*" >&2
    exit 1
  fi
  echo "$who: installing $* from Debian"
  DEBIAN_FRONTEND=noninteractive apt-get update -qq
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "$@" >/dev/null
}

# bh_include: BH's include folder (Boost's headers), from the local library.
bh_include() {
  local bh
  bh=$(Rscript -e 'cat(system.file("include", package = "BH"))')
  if [ ! -f "$bh/boost/math/distributions/beta.hpp" ]; then
    echo "no Boost headers of BH found (run: bash tools/setup.sh)" >&2
    return 1
  fi
  printf '%s\n' "$bh"
}

# build_tarball DIR [R CMD build options...]: builds the package tarball from
# the work tree into DIR (a scratch folder, so no object file is left in the
# tree) and prints its path; shows R's log and fails if the build fails.
build_tarball() {
  local dir=$1
  shift
  (cd "$dir" && R CMD build --no-manual "$@" "$tv_root" >build.log 2>&1) || {
    cat "$dir/build.log" >&2
    return 1
  }
  ls "$dir"/Tarvolen_*.tar.gz
}

# tree_hash: a hash of everything an install is built from: the path and
# content of every file of the work tree that is not ignored (tracked or
# not, committed or not; without git, every file but .rlib/, build/ and
# .git/), R's version and the versions of the packages it links to.  Any
# change of the tree changes it; tools/install.sh keeps it with the
# installed package (tree.sha256) and rebuilds whenever they differ.
tree_hash() {
  (
    cd "$tv_root"
    if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
      git ls-files -co --exclude-standard -z
    else
      find . \( -path ./.rlib -o -path ./build -o -path ./.git \) -prune -o -type f -print0
    fi | LC_ALL=C sort -z | while IFS= read -r -d '' f; do
      # A tracked file deleted from the tree is left out: its absence
      # changes the hash as much as its content would.
      if [ -f "$f" ]; then printf '%s\0' "$f"; fi
    done | xargs -0 -r sha256sum --
    Rscript -e 'cat(R.version.string, format(packageVersion("Rcpp")), format(packageVersion("BH")), "\n")'
  ) | sha256sum | cut -d' ' -f1
}

# with_limit SECONDS WHAT COMMAND...: runs COMMAND, and fails with a clear
# message if it is still running after SECONDS (a hang, not a slow run: the
# limits are well above the usual times).
with_limit() {
  local limit=$1 what=$2 status=0
  shift 2
  timeout -k 30 "$limit" "$@" || status=$?
  if [ "$status" -eq 124 ] || [ "$status" -eq 137 ]; then
    echo "$what: still running after $limit s, stopped (a hang?)" >&2
  fi
  return "$status"
}

# r_cxx: the C++17 compiler and flags R builds the package with, in $cxx and
# $flags, and BH's include folder, in $bh: the measurement tools of bench/
# build the core with them.
r_cxx() {
  bh=$(bh_include)
  cxx=$(R CMD config CXX17)
  flags="$(R CMD config CXX17FLAGS)"
}

# core_sources: the core's C++ sources (absolute paths), from the object
# files src/Makevars lists, without the R bindings (bindings/) and the
# top-level tarvolen.o.  tests/cpp/CMakeLists.txt reads Makevars the same way.
core_sources() {
  sed -e ':a' -e '/\\$/N; s/\\\n/ /; ta' "$tv_root/src/Makevars" |
    sed -n 's/^OBJECTS[[:space:]]*=//p' | tr -s ' \t' '\n' |
    grep '\.o$' | grep -v -e '^tarvolen\.o$' -e '^bindings/' |
    sed -e 's/\.o$/.cpp/' -e "s|^|$tv_root/src/|"
}

# begin_stage NAME: the start of a reliability stage: the test tools
# (tools/setup.sh --test), the root as working folder, and a fresh build
# folder build/NAME, with lib/ in it for the stage's build of the package,
# in $out.
begin_stage() {
  cd "$tv_root"
  bash tools/setup.sh --test
  out="$tv_root/build/$1"
  rm -rf "$out"
  mkdir -p "$out/lib"
}

# install_with_flags FLAGS_FILE [R CMD INSTALL options...]: builds the
# tarball (without vignettes) and installs it into $out/lib, compiled with
# the flags file FLAGS_FILE (through R_MAKEVARS_USER, so src/Makevars is
# left alone).  The log is $out/install.log, shown if the install fails.
install_with_flags() {
  local flags=$1 stage tarball status=0
  shift
  stage=$(mktemp -d)
  tarball=$(build_tarball "$stage" --no-build-vignettes) || status=$?
  if [ "$status" -eq 0 ]; then
    R_MAKEVARS_USER="$flags" MAKEFLAGS="-j2" \
      R CMD INSTALL "$@" --library="$out/lib" "$tarball" >"$out/install.log" 2>&1 || {
      status=$?
      cat "$out/install.log" >&2
    }
  fi
  rm -rf "$stage"
  return "$status"
}

# build_cpp_tests FLAGS: the C++ tests built with the compiler and linker
# flags FLAGS (a sanitizer's) into $out/cpp, each test with a time limit of
# 600 s (sanitizers slow them); the log is $out/cmake.log.
build_cpp_tests() {
  local flags=$1
  {
    cmake -S "$tv_root/tests/cpp" -B "$out/cpp" -DBH_INCLUDE_DIR="$(bh_include)" \
      -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS="$flags" \
      -DCMAKE_EXE_LINKER_FLAGS="$flags" -DTEST_TIMEOUT=600 &&
      cmake --build "$out/cpp" -j 2
  } >"$out/cmake.log" 2>&1 || {
    tail -50 "$out/cmake.log" >&2
    return 1
  }
}
