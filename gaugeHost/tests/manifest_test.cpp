// The gauge manifest is read by one small reader: the agreed schema comes
// back field by field, and a file that is not of it gets an error naming
// the file, never a crash.
#include <fstream>

#include "manifest.h"
#include "testhost.h"

namespace {

// Puts JSON text into files in the temporary folder and passes their paths to readManifest, once
// with a valid manifest whose fields are then compared, and then with a series of broken ones that
// must each be refused. The files are left in place and overwritten by the next write under the
// same name.
std::string writeTemp(const std::string& name, const std::string& text) {
    char dir[MAX_PATH];
    GetTempPathA(sizeof dir, dir);
    std::string path = std::string(dir) + name;
    // The unnamed stream is closed at the end of this statement, so the text is on disk before the
    // path is returned. Binary mode keeps the line ends as written.
    std::ofstream(path, std::ios::binary) << text;
    return path;
}

TEST(Manifest, ReadsTheAgreedSchema) {
    // The second gauge has neither previews nor panel, which shows that both may be left out.
    std::string path = writeTemp("manifest-good.json", R"({"gauges": [
      {"name": "alpha", "folder": "alpha", "module": "alpha.gau", "soundBinding": false,
       "callbackExceptions": [{"elementKind": "string", "marksFlags": false, "sendsEvents": true,
                               "writesLevelToken": 115}],
       "previews": [{"state": "idle", "set": {}}, {"state": "cruise", "set": {"61": 250, "39": -1.5}}],
       "panel": {"place": 15, "set": {"61": 250}}},
      {"name": "beta", "folder": "b", "module": "beta.gau", "soundBinding": true, "callbackExceptions": []}]})");
    GaugeManifest m;
    std::string error;
    ASSERT_TRUE(readManifest(path, &m, &error)) << error;
    ASSERT_EQ(m.gauges.size(), 2u);
    const ManifestGauge* alpha = manifestEntryFor(m, "alpha");
    ASSERT_NE(alpha, nullptr);
    EXPECT_FALSE(alpha->soundBinding);
    ASSERT_EQ(alpha->callbackExceptions.size(), 1u);
    EXPECT_EQ(alpha->callbackExceptions[0].elementKind, "string");
    EXPECT_FALSE(alpha->callbackExceptions[0].marksFlags);
    EXPECT_TRUE(alpha->callbackExceptions[0].sendsEvents);
    EXPECT_EQ(alpha->callbackExceptions[0].writesLevelToken, 115u);
    ASSERT_EQ(alpha->previews.size(), 2u);
    EXPECT_EQ(alpha->previews[1].state, "cruise");
    // The text names token 61 before 39 and the expected value lists them the other way round:
    // order in the file does not matter.
    EXPECT_EQ(alpha->previews[1].set, (ManifestValues{{39, -1.5}, {61, 250.0}}));
    EXPECT_TRUE(alpha->inPanel);
    EXPECT_EQ(alpha->panelPlace, 15);
    EXPECT_FALSE(manifestEntryFor(m, "beta")->inPanel);
    EXPECT_EQ(manifestEntryFor(m, "gamma"), nullptr);
}

TEST(Manifest, RefusesWhatIsNotOfTheSchema) {
    // Valid except that soundBinding is absent. The missing-field case uses it as it is, and later
    // cases append soundBinding so that only their own fault remains.
    const std::string gauge = R"("name": "a", "folder": "a", "module": "a.gau", "callbackExceptions": [])";
    struct Case {
        const char* what;
        std::string text;
    } cases[] = {
        {"empty", ""},
        {"not JSON", "{gauges: ["},
        {"no gauge list", R"({"modules": []})"},
        {"a list that is a number", R"({"gauges": 3})"},
        {"a missing field", "{\"gauges\": [{" + gauge + "}]}"},
        {"a field of the wrong type", "{\"gauges\": [{" + gauge + R"(, "soundBinding": "yes"}]})"},
        {"a token that is no number", "{\"gauges\": [{" + gauge +
                                          R"(, "soundBinding": true, "previews": [{"state": "s", "set": {"x1": 2}}]}]})"},
        {"a negative token", "{\"gauges\": [{" + gauge +
                                 R"(, "soundBinding": true, "previews": [{"state": "s", "set": {"-1": 2}}]}]})"},
        {"a token past 32 bits", "{\"gauges\": [{" + gauge +
                                     R"(, "soundBinding": true, "panel": {"place": 1, "set": {"4294967296": 2}}}]})"},
    };
    // The file is overwritten in each round, while the manifest and error are new, so an earlier
    // message cannot satisfy the check. The token 4294967296 is 2^32, one past the largest 32-bit
    // value, and would wrap to 0 if merely truncated.
    for (const Case& c : cases) {
        std::string path = writeTemp("manifest-bad.json", c.text);
        GaugeManifest m;
        std::string error;
        EXPECT_FALSE(readManifest(path, &m, &error)) << c.what;
        EXPECT_NE(error.find(path), std::string::npos) << c.what << ": " << error;
    }
    GaugeManifest m;
    std::string error;
    // With an empty name writeTemp returns just the temporary folder, since a folder cannot be
    // opened for writing and the failed stream is ignored.
    EXPECT_FALSE(readManifest(writeTemp("", "") + "no-such-manifest.json", &m, &error));
    EXPECT_NE(error.find("cannot read"), std::string::npos) << error;
}

}  // namespace
