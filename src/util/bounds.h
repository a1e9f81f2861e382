#ifndef TARVOLEN_UTIL_BOUNDS_H
#define TARVOLEN_UTIL_BOUNDS_H

// The two ends of an interval estimate, returned by value by the interval
// computations and read by the R bindings.
struct Bounds {
    double lower;
    double upper;
};

#endif
