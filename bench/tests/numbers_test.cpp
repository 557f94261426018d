// The checked number parsers behind every option, --set and flight script.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "core/numbers.h"

namespace {

using namespace std::literals;

TEST(CheckedNumbers, CountsAreWholeNumbersInTheirRange) {
    // The texts are string_views so that a row can hold a NUL: "5\0"sv is two characters long,
    // where a plain C string would end after the 5.
    const struct {
        std::string_view text;
        uint64_t min, max;
        bool ok;
        uint64_t value;
    } cases[] = {
        {"10", 1, 100, true, 10},
        {"0x1f", 1, 100, true, 31},
        {"1", 1, 1, true, 1},
        {"18446744073709551615", 0, UINT64_MAX, true, UINT64_MAX},
        {"18446744073709551616", 0, UINT64_MAX, false, 0},  // wraps 64 bits
        {"4294967296", 1, UINT32_MAX, false, 0},            // wraps 32 bits
        {"-1", 1, 100, false, 0},
        {"1e3", 1, 10000, false, 0},
        {"0", 1, 100, false, 0},
        {"101", 1, 100, false, 0},
        {"", 1, 100, false, 0},
        {" 5", 1, 100, false, 0},
        {"5 ", 1, 100, false, 0},
        {"+5", 1, 100, false, 0},
        {"0x", 0, 100, false, 0},
        {"12abc", 1, 100, false, 0},
        {"5\0"sv, 1, 100, false, 0},  // a NUL from a file is not the end of the number
    };
    for (const auto& c : cases) {
        std::string error;
        // 2^64 would wrap to 0, which lies inside 0 to UINT64_MAX, so a range check alone would
        // let it pass; the parser has to notice the overflow itself.
        std::optional<uint64_t> v = parseCount(c.text, c.min, c.max, &error);
        // An ASSERT, since reading *v from an empty optional is undefined.
        ASSERT_EQ(v.has_value(), c.ok) << "'" << c.text << "'";
        if (c.ok) {
            EXPECT_EQ(*v, c.value) << c.text;
        } else {
            // to_string gives the limit in decimal, so the message must write it that way too.
            EXPECT_NE(error.find(std::to_string(c.max)), std::string::npos) << "states the range: " << error;
        }
    }
}

TEST(CheckedNumbers, ValuesAreWholeAndFiniteUnlessAllowed) {
    const struct {
        std::string_view text;
        bool allowNonFinite;
        bool ok;
    } cases[] = {
        {"1.5", false, true},  {"-2.5e3", false, true}, {"0x1p3", false, true}, {"nan", false, false},
        {"inf", false, false}, {"-inf", false, false},  {"1e999", false, false}, {"nan", true, true},
        {"-inf", true, true},  {"", true, false},       {" 1", true, false},    {"1x", true, false},
        {"fast", true, false}, {"1\0junk"sv, true, false}, {"2.5\0"sv, false, false},
    };
    // 1e999 is too large for a double, so with the flag off it is refused just as inf is.
    for (const auto& c : cases) {
        std::string error;
        EXPECT_EQ(parseValue(c.text, c.allowNonFinite, &error).has_value(), c.ok)
            << "'" << c.text << "' allowNonFinite " << c.allowNonFinite;
    }
}

TEST(CheckedNumbers, SettingsNameATokenOf32BitsAndAnyValue) {
    std::string error;
    std::optional<Setting> s = parseSetting("0x22C=-2.5", &error);
    ASSERT_TRUE(s) << error;
    EXPECT_EQ(s->token, 0x22Cu);
    EXPECT_EQ(s->value, -2.5);
    // A setting may be non-finite, unlike a parseValue call with the flag off.
    s = parseSetting("61=nan", &error);
    ASSERT_TRUE(s) << error;
    EXPECT_TRUE(std::isnan(s->value));
    // The largest 32-bit token. One more, 4294967296, would wrap to 0 and is in the refused list
    // below.
    EXPECT_TRUE(parseSetting("4294967295=1", &error));
    // 61=1=2 fails wherever it is split, as neither 61=1 nor 1=2 is a number.
    for (const char* bad : {"99999999999=1", "4294967296=1", "-1=1", "=1", "61=", "61", "61=1=2"}) {
        EXPECT_FALSE(parseSetting(bad, &error)) << bad;
    }
}

}  // namespace
