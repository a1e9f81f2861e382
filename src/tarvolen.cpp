// Tarvolen's sources are in the subfolders of src/:
//   bindings/    the .Call entry points and the argument conversion (R's API)
//   single/      the one-proportion interval search
//   difference/  the joint integrand, the integrator (adapt.h), the tail
//                probability, the difference interval and the band probability
//   util/        shared types, the thread pool and the integer/text helpers
// Makevars lists their object files.  This file holds no code.  It is kept
// for R CMD check: with no source file at the top of src/, its "checking
// package subdirectories" step warns "Subdirectory 'src' contains no source
// files" (R 4.2.2; the package builds and installs without it).
