// The list of pictures for `render --batch`: what each line asks for, and a
// message naming the line for each malformed one.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "core/batchfile.h"

namespace {

TEST(Batch, ReadsGaugeAndPanelLines) {
    std::vector<BatchPicture> pictures;
    std::string error;
    ASSERT_TRUE(parseBatch("# previews\n"
                           "gauge out/a.png m/speeddial.gau 61=120 0x74=1.5e2\r\n"
                           "\n"
                           "   panel out/p.png m/a.gau m/b.gau 81=nan   # cruise\n",
                           &pictures, &error))
        << error;
    ASSERT_EQ(pictures.size(), 2u);
    EXPECT_FALSE(pictures[0].panel);
    EXPECT_EQ(pictures[0].out, "out/a.png");
    EXPECT_EQ(pictures[0].modules, std::vector<std::string>{"m/speeddial.gau"});
    // A token may be in hex and a value in exponent form: 0x74 is 116 and 1.5e2 is 150.
    EXPECT_EQ(pictures[0].values, (HostValues{{61, 120.0}, {116, 150.0}}));
    EXPECT_EQ(pictures[0].line, 2);
    EXPECT_TRUE(pictures[1].panel);
    EXPECT_EQ(pictures[1].modules, (std::vector<std::string>{"m/a.gau", "m/b.gau"}));
    // NaN compares unequal to itself, so EXPECT_EQ cannot check this value.
    EXPECT_TRUE(std::isnan(pictures[1].values.at(81)));
    EXPECT_EQ(pictures[1].line, 4);
}

TEST(Batch, NamesTheLineOfEachMistake) {
    const struct {
        const char* text;
        const char* error;
    } cases[] = {
        {"gauge a.png m.gau\npicture b.png m.gau\n", "line 2: starts with picture, not gauge or panel"},
        {"gauge\n", "line 1: names no output file"},
        {"panel p.png 61=3\n", "line 1: names no module"},
        {"gauge a.png m.gau n.gau\n", "line 1: a gauge line names one module"},
        {"\n\ngauge a.png m.gau 61=fast\n", "line 3: cannot read 61=fast (TOKEN=VALUE)"},
        {"gauge a.png m.gau =3\n", "line 1: cannot read =3 (TOKEN=VALUE)"},
    };
    for (const auto& c : cases) {
        std::vector<BatchPicture> pictures;
        std::string error;
        EXPECT_FALSE(parseBatch(c.text, &pictures, &error)) << c.text;
        EXPECT_EQ(error, c.error) << c.text;
    }
}

}  // namespace
