#include "util/text.h"

#include <cctype>
#include <climits>
#include <sstream>

std::string itos(int value) {
    std::ostringstream out;
    out << value;
    return out.str();
}

int string_to_int(std::string text) {
    // Only the characters before the first NUL count, as for a C string.
    const char* p = text.c_str();
    while (std::isspace(static_cast<unsigned char>(*p))) ++p;
    bool negative = false;
    if (*p == '+' || *p == '-') {
        negative = (*p == '-');
        ++p;
    }
    // Accumulate towards the sign's own limit, so INT_MIN is reachable and
    // nothing overflows: the magnitude is kept as a long long and capped.
    const long long limit = negative ? -static_cast<long long>(INT_MIN) : INT_MAX;
    long long magnitude = 0;
    while (std::isdigit(static_cast<unsigned char>(*p))) {
        if (magnitude < limit) {
            magnitude = magnitude * 10 + (*p - '0');
            if (magnitude > limit) magnitude = limit;
        }
        ++p;
    }
    return static_cast<int>(negative ? -magnitude : magnitude);
}
