// Flight scripts for `render --frames`: timed jumps and ramps of host
// variables.
#include <gtest/gtest.h>

#include <string>

#include "core/flightscript.h"

namespace {

TEST(FlightScript, JumpsRampsAndTakeovers) {
    // The t=5 line stands after t=20, so the parser may not rely on lines being in time order.
    const char* text =
        "# take-off roll\n"
        "t=0 set 61=0 81=90\n"
        "t=10 ramp 61=120 over 20   # rotate at 30 s\n"
        "t=20 ramp 61=40 over 10    # takes over half-way\n"
        "t=5 set 0x22C=-2.5 ramp 81=180 over 10\n"
        "t=40 end\n";
    FlightScript script;
    std::string error;
    ASSERT_TRUE(parseFlightScript(text, &script, &error)) << error;
    EXPECT_DOUBLE_EQ(script.end, 40.0);

    struct Expect {
        double t;
        uint32_t token;
        double value;
    };
    // Token 61 climbs from 0 towards 120 between 10 and 30 s and stands at 60 at 20 s; there the
    // second ramp starts from 60, not 120, giving 50 at 25 s and 40 at 30 s. Token 81 goes from 90
    // to 180 between 5 and 15 s, hence 135 at 10 s.
    const Expect cases[] = {
        {0, 61, 0},      {10, 61, 0},       {15, 61, 30},  {20, 61, 60},
        {25, 61, 50},    {30, 61, 40},      {35, 61, 40},  {0, 81, 90},
        {5, 81, 90},     {10, 81, 135},     {15, 81, 180}, {4.9, 556, 7},
        {5, 556, -2.5},  {39, 556, -2.5},   {0, 39, 33},
    };
    // 0x22C is 556: it keeps its starting 7 until the jump at 5 s. Token 39 is in no script line,
    // so its 33 must come through.
    HostValues start = {{556, 7}, {39, 33}};
    for (const Expect& e : cases) {
        HostValues v = valuesAt(script, start, e.t);
        EXPECT_DOUBLE_EQ(v[e.token], e.value) << "token " << e.token << " at t=" << e.t;
    }
}

TEST(FlightScript, EndsWithTheLastChangeWithoutAnEndLine) {
    FlightScript script;
    std::string error;
    // The ramp finishes at 3 + 57 = 60 s, so the end is the latest finish, not the time of the
    // last line.
    ASSERT_TRUE(parseFlightScript("t=3 ramp 5=59 over 57\nt=1 set 3=10\n", &script, &error)) << error;
    EXPECT_DOUBLE_EQ(script.end, 60.0);
}

TEST(FlightScript, MalformedLinesAreNamed) {
    const struct {
        const char* text;
        const char* message;
    } cases[] = {
        {"t=1 set 61=120\nset 61=3\n", "line 2"},
        {"t=x set 61=1\n", "line 1"},
        {"t=1 ramp 61=1\n", "over SECONDS"},
        {"t=1 ramp 61=1 over -2\n", "over SECONDS"},
        {"t=1 set 61\n", "TOKEN=VALUE"},
        {"t=1 set 61=fast\n", "61=fast"},
        {"\n\nt=1 jump 61=1\n", "line 3: expected set, ramp or end"},
        {"t=2\n", "nothing happens"},
        {"t=nan set 61=1\n", "line 1: a line starts with t=SECONDS"},
        {"t=inf set 61=1\n", "t=SECONDS"},
        {"t=-1 set 61=1\n", "t=SECONDS"},
        {"t=1 ramp 61=1 over nan\n", "over SECONDS"},
        {"t=1\tramp 61=1 over inf\n", "over SECONDS"},
        {"t=1 set 99999999999=1\n", "99999999999"},
    };
    for (const auto& c : cases) {
        FlightScript script;
        std::string error;
        EXPECT_FALSE(parseFlightScript(c.text, &script, &error)) << c.text;
        // A fragment of the message is enough, so the rest of the wording may change.
        EXPECT_NE(error.find(c.message), std::string::npos) << c.text << " gave: " << error;
    }
}

}  // namespace
