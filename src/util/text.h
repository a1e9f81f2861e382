#ifndef TARVOLEN_UTIL_TEXT_H
#define TARVOLEN_UTIL_TEXT_H

#include <string>

// The value in decimal: a '-' for negative values, no leading zeros.
std::string itos(int value);

// The value of the text's leading integer, read as atoi reads it (leading
// white space, an optional sign, the longest run of digits; the rest is
// ignored; no digits give 0).  Unlike atoi the result is defined for every
// text: a leading integer beyond the int range saturates at INT_MAX or
// INT_MIN.
int string_to_int(std::string text);

#endif
