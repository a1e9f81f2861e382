// Tarvolen's sources are in the subfolders of src/:
//   bindings/    the .Call entry points and the argument conversion (R's API)
//   single/      the one-proportion interval search
//   difference/  the joint integrand, the integrator (adapt.h), the tail
//                probability, the difference interval and the band probability
//   util/        shared types, the thread pool and the integer/text helpers
// Makevars lists their object files.  This file holds no code; it keeps the
// top of src/ a source folder as R's tools expect.
