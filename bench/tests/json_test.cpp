// The bench's JSON layout, which `inspect --json` readers rely on byte for
// byte: key order kept, lists of numbers on one line, 17 significant digits,
// null for what JSON cannot hold, and any byte escaped to valid JSON.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "core/json.h"

namespace {

TEST(JsonText, KeepsTheBenchLayout) {
    Json j = {{"zeta", 1u}, {"alpha", -2}, {"box", Json::array({0, 5, -3})}, {"empty", Json::array()},
              {"none", Json::object()}, {"nested", {{"value", 0.1}, {"whole", 120.0}, {"bad", std::nan("")}}},
              {"list", Json::array({"a", true, nullptr})}};
    const char* expected =
        "{\n"
        "  \"zeta\": 1,\n"
        "  \"alpha\": -2,\n"
        "  \"box\": [0, 5, -3],\n"
        "  \"empty\": [],\n"
        "  \"none\": {},\n"
        "  \"nested\": {\n"
        "    \"value\": 0.10000000000000001,\n"
        "    \"whole\": 120,\n"
        "    \"bad\": null\n"
        "  },\n"
        "  \"list\": [\n"
        "    \"a\",\n"
        "    true,\n"
        "    null\n"
        "  ]\n"
        "}";
    EXPECT_EQ(jsonText(j), expected);
}

TEST(JsonText, EscapesEveryByteOutsidePrintableAscii) {
    // Bytes that are not UTF-8 are what a damaged module's strings hold.
    Json j = std::string("q\"b\\\n\x7f\xff\xc3");
    EXPECT_EQ(jsonText(j), "\"q\\\"b\\\\\\u000a\\u007f\\u00ff\\u00c3\"");
}

}  // namespace
