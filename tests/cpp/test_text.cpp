/*
 * Pins int-to-decimal conversion and its reverse against literal values, then chains the two in a
 * round trip. The literals matter because a round trip alone would pass if both directions shared
 * a compensating error.
 */
#include <climits>
#include <random>
#include <string>

#include <gtest/gtest.h>

#include "util/text.h"

TEST(Itos, WritesShortestDecimal) {
    EXPECT_EQ(itos(0), "0");
    EXPECT_EQ(itos(-5), "-5");
    EXPECT_EQ(itos(40), "40");
    EXPECT_EQ(itos(INT_MAX), "2147483647");
    EXPECT_EQ(itos(INT_MIN), "-2147483648");
}

TEST(StringToInt, ReadsLeadingIntegerLikeAtoi) {
    struct Case {
        std::string text;
        int value;
    };
    // A sign counts only directly before a digit, so "+-3" and "- 3" give 0.
    const Case cases[] = {
        {"42", 42},       {"  -17xyz", -17}, {"+5", 5},     {"3.9", 3},
        {"0x1A", 0},      {"12 34", 12},     {"", 0},       {"abc", 0},
        {" \t\n7", 7},    {"-0", 0},         {"+-3", 0},    {"- 3", 0},
        {"007", 7},       {"   ", 0},        {"-2147483648", INT_MIN},
        {"2147483647", INT_MAX},
    };
    for (const Case& c : cases) EXPECT_EQ(string_to_int(c.text), c.value) << '"' << c.text << '"';
}

TEST(StringToInt, StopsAtEmbeddedNul) {
    // The literal is split because "\034" would be read as one octal escape; length 5 keeps the
    // bytes after the NUL.
    EXPECT_EQ(string_to_int(std::string("12\0" "34", 5)), 12);
}

// atoi leaves out-of-range text undefined; here it saturates.
TEST(StringToInt, SaturatesOutsideIntRange) {
    EXPECT_EQ(string_to_int("2147483648"), INT_MAX);
    EXPECT_EQ(string_to_int("99999999999999999999999999"), INT_MAX);
    EXPECT_EQ(string_to_int("-2147483649"), INT_MIN);
    EXPECT_EQ(string_to_int("-99999999999999999999999999x"), INT_MIN);
    // Leading zeros make this longer than INT_MAX's ten digits, so saturation must depend on
    // value, not length.
    EXPECT_EQ(string_to_int("+000000000000000000000000012"), 12);
}

TEST(StringToInt, InvertsItos) {
    const int fixed[] = {0, 1, -1, 9, 10, -10, INT_MAX, INT_MIN, INT_MAX - 1, INT_MIN + 1};
    for (int n : fixed) EXPECT_EQ(string_to_int(itos(n)), n);
    std::mt19937 rng(20261222);
    std::uniform_int_distribution<int> any(INT_MIN, INT_MAX);
    for (int i = 0; i < 10000; ++i) {
        const int n = any(rng);
        // ASSERT ends the test at the first mismatch.
        ASSERT_EQ(string_to_int(itos(n)), n);
    }
}
