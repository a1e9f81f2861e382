// string_to_int and itos.
//
// Holds for every input:
// - string_to_int equals a reference reading of the leading integer (C
//   white space, an optional sign, digits; stops at the first NUL),
//   saturated at INT_MIN and INT_MAX;
// - itos(v) is the decimal text of v and string_to_int(itos(v)) == v.
#include <climits>

#include "harness.h"
#include "util/text.h"

namespace {

int reference(const std::string& text) {
    std::size_t i = 0;
    const std::size_t n = text.size();
    auto at = [&](std::size_t k) { return k < n ? text[k] : '\0'; };
    while (at(i) == ' ' || (at(i) >= '\t' && at(i) <= '\r')) ++i;
    bool negative = false;
    if (at(i) == '+' || at(i) == '-') {
        negative = at(i) == '-';
        ++i;
    }
    long long value = 0;  // saturates at 2^31, beyond both limits' magnitude
    while (at(i) >= '0' && at(i) <= '9') {
        value = value * 10 + (at(i) - '0');
        if (value > 2147483648LL) value = 2147483648LL;
        ++i;
    }
    if (negative) return value >= 2147483648LL ? INT_MIN : static_cast<int>(-value);
    return value > INT_MAX ? INT_MAX : static_cast<int>(value);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::Reader in(data, size);
    const int v = static_cast<int>(static_cast<std::uint32_t>(in.bits(4)));
    const std::string text = in.rest();
    fuzz::context() = "string_to_int of " + std::to_string(text.size()) + " bytes; itos(" +
                      std::to_string(v) + ")";

    fuzz::check(string_to_int(text) == reference(text), "string_to_int differs from the reference");
    const std::string s = itos(v);
    fuzz::check(s == std::to_string(v), "itos differs from std::to_string");
    fuzz::check(string_to_int(s) == v, "string_to_int(itos(v)) != v");
    return 0;
}
