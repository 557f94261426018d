// The interface rules (gaugeHost/rules), the same that `gaugebench validate`
// applies, on every shipped module with what its manifest entry declares,
// and on all of them together in one process.
#include "rules.h"
#include "testhost.h"

namespace {

// Values of the shipped-module run of `validate` in the suite.
constexpr RuleOptions kOptions = {.rounds = 100, .seed = 1, .cycles = 20, .frames = 5};

std::vector<std::string> gauges() { return shippedGauges(ALL_GAUGES); }

ModuleUnderTest shipped(const std::string& name) {
    ModuleUnderTest m = moduleUnderTest(modulePath(name), &shippedManifest());
    EXPECT_TRUE(m.bindingKnown) << name << " is not in the build's gauges.json";
    return m;
}

// Fails the test once per broken rule, naming its id, message and faults.
RuleSink expectPassed(const std::string& who, int* verdicts) {
    return [who, verdicts](const RuleResult& r) {
        if (r.rule == nullptr) return;
        ++*verdicts;
        if (r.passed()) return;
        std::string faults;
        for (const Faults::Entry& e : r.faults.entries) faults += "\n    " + e.text;
        ADD_FAILURE() << who << " breaks " << r.rule->id << ": " << r.title << faults;
    };
}

class ShippedModule : public ::testing::TestWithParam<std::string> {
protected:
    void SetUp() override {
        offerSoundLibrary(SoundOffer::Absent);
        resetFakeHost("rules");
    }
};

TEST_P(ShippedModule, KeepsEveryInterfaceRule) {
    ModuleUnderTest m = shipped(GetParam());
    int verdicts = 0;
    checkModule(m, kOptions, expectPassed(m.name, &verdicts));
    EXPECT_TRUE(m.loads) << m.name;
    EXPECT_GT(verdicts, 20) << m.name << ": the rules stopped early";
}

INSTANTIATE_TEST_SUITE_P(Shipped, ShippedModule, ::testing::ValuesIn(gauges()),
                         [](const auto& info) { return info.param; });

TEST(ShippedModulesTogether, KeepTheRulesOfOneProcess) {
    offerSoundLibrary(SoundOffer::Absent);
    resetFakeHost("rules");
    std::vector<ModuleUnderTest> modules;
    for (const std::string& name : gauges()) modules.push_back(shipped(name));
    ASSERT_GE(modules.size(), 2u);
    int verdicts = 0;
    checkTogether(modules, kOptions, expectPassed("the shipped modules together", &verdicts));
    EXPECT_EQ(verdicts, 4);
}

}  // namespace
