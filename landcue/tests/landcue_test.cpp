// The approach logic unit through its shipped module: three rules over
// sixteen gauge-level records, tested on every call of the string callback,
// each sending its fixed events; rule 2 clears record 115.
#include <cmath>
#include <map>
#include <utility>

#include "geometry.h"
#include "testhost.h"

namespace {

using Values = std::map<uint32_t, double>;

const std::vector<uint32_t> kRule1 = {0x10163, 0x10044};
const std::vector<uint32_t> kRule2 = {0x100FF, 0x10210, 0x10144, 0x1022E};
const std::vector<uint32_t> kRule3 = {0x10211};

// Host values under which each rule holds, every test just inside its bound.
const Values kRule1Holds = {{60, 0}, {556, -0.001}, {614, 9.14}, {103, 1}, {112, 1}, {115, 1}};
const Values kRule2Holds = {{60, 1}, {61, 80.001}, {103, 1}, {112, 1}, {329, 16001}};
const Values kRule3Holds = {{626, 96}, {326, 16301}};

Values with(Values base, std::initializer_list<std::pair<const uint32_t, double>> changes) {
    for (const auto& [token, value] : changes) base[token] = value;
    return base;
}

std::vector<uint32_t> joined(std::initializer_list<std::vector<uint32_t>> parts) {
    std::vector<uint32_t> all;
    for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

std::string describe(const Values& values) {
    std::string out;
    for (const auto& [token, value] : values) {
        out += (out.empty() ? "" : ", ") + std::to_string(token) + "=" + std::to_string(value);
    }
    return "{" + out + "}";
}

class Landcue : public GaugeTest {
protected:
    void SetUp() override { load("landcue"); }

    StringElement* logic() { return element<StringElement>(1, kString); }

    // The host holds `values`; one update brings them into the records.
    void hostHolds(const Values& values) {
        fakeHost().values.clear();
        for (const auto& [token, value] : values) fakeHost().values[token] = value;
        service(kServiceUpdate);
    }
    // One call of approachLogicValue; the events it sent.
    std::vector<uint32_t> runLogic() {
        fakeHost().calls.clear();
        EXPECT_EQ(callText(logic(), /*marks=*/false), 0.0) << "landcue approachLogicValue result";
        return eventsSent();
    }
    // The gauge-level record of `token`, found from one update's refreshes.
    VarRecord* record(uint32_t token) {
        VarRecord* found = levelRecord(token);
        EXPECT_NE(found, nullptr) << "landcue has no gauge-level record " << token;
        return found;
    }
};

TEST_F(Landcue, UpdateRefreshesTheSixteenRecordsInOrder) {
    service(kServiceUpdate);
    EXPECT_EQ(tokensRefreshed(), (std::vector<uint32_t>{332, 60, 112, 850, 849, 61, 115, 333, 334, 556,
                                                        614, 103, 354, 329, 626, 326}))
        << "landcue gaugeLevelVars";
}

TEST_F(Landcue, ABlankImageAndOneBlankString) {
    auto all = chain();
    ASSERT_EQ(all.size(), 2u) << "landcue chain length";
    expectElement(all[0], {.kind = kStaticImage, .resource_id = 256});
    expectString(logic(), {
        .position = Point{0, 0},
        .last = true,
        .token = 0,
        .box = boxSize(geometry::logic_string::kBoxSize),
        .fore_colour = 0x00FFFFFF,
        .font = "Courier New",
        .font_weight = 100,
    });
    EXPECT_EQ(mouseAreas(module.gauge).size(), 3u) << "landcue has no click area";

    Bitmap8 blank = readBitmap(module.handle, 256);
    ASSERT_EQ(blank.width, geometry::blank::kSize.x);
    ASSERT_EQ(blank.rows(), geometry::blank::kSize.y);
    for (int y = 0; y < blank.rows(); ++y) {
        for (int x = 0; x < blank.width; ++x) {
            ASSERT_EQ(blank.colour(x, y), (Rgb{0, 0, 0})) << "landcue blank pixel (" << x << ", " << y << ")";
        }
    }
}

struct RuleCase {
    const char* what;
    Values host;
    std::vector<uint32_t> events;
};

TEST_F(Landcue, EachRuleThatHoldsSendsItsEventsInRuleOrder) {
    const Values rules1And3 = with(kRule1Holds, {{626, 96}, {326, 16301}});
    const Values rules2And3 = with(kRule2Holds, {{626, 96}, {326, 16301}});
    const RuleCase cases[] = {
        {"nothing holds", {}, {}},
        {"rule 1", kRule1Holds, kRule1},
        {"rule 2", kRule2Holds, kRule2},
        {"rule 3", kRule3Holds, kRule3},
        {"rules 1 and 3", rules1And3, joined({kRule1, kRule3})},
        {"rules 2 and 3", rules2And3, joined({kRule2, kRule3})},
        // Record 60 at neither 0 nor 1 silences rules 1 and 2, not rule 3.
        {"mode 0.5", with(rules2And3, {{60, 0.5}}), kRule3},
    };
    for (const RuleCase& c : cases) {
        hostHolds(c.host);
        EXPECT_EQ(runLogic(), c.events) << "landcue approachLogicValue, " << c.what << ": "
                                        << describe(c.host);
    }
}

struct BoundCase {
    const Values* base;
    uint32_t token;
    double value;
    bool fires;
};

TEST_F(Landcue, BoundsAreStrictAndEqualitiesExact) {
    const double nan = quietNaN();
    const BoundCase cases[] = {
        // rule 1
        {&kRule1Holds, 60, 1e-9, false}, {&kRule1Holds, 556, 0.0, false},
        {&kRule1Holds, 556, -1e-300, true}, {&kRule1Holds, 614, 9.1442, false},
        {&kRule1Holds, 614, -5.0, true}, {&kRule1Holds, 103, 0.999, false},
        {&kRule1Holds, 103, 1.001, false}, {&kRule1Holds, 112, 0.999, false},
        {&kRule1Holds, 115, 1.001, false}, {&kRule1Holds, 556, nan, false},
        {&kRule1Holds, 614, nan, false}, {&kRule1Holds, 60, nan, false},
        // rule 2
        {&kRule2Holds, 61, 80.0, false}, {&kRule2Holds, 61, 200.0, false},
        {&kRule2Holds, 61, 199.999, true}, {&kRule2Holds, 329, 16000.0, false},
        {&kRule2Holds, 60, 1.001, false}, {&kRule2Holds, 112, 0.999, false},
        {&kRule2Holds, 103, 1.001, false}, {&kRule2Holds, 61, nan, false},
        {&kRule2Holds, 329, nan, false},
        // rule 3
        {&kRule3Holds, 626, 95.0, false}, {&kRule3Holds, 326, 16300.0, false},
        {&kRule3Holds, 626, nan, false}, {&kRule3Holds, 326, nan, false},
    };
    for (const BoundCase& c : cases) {
        const std::vector<uint32_t>& events =
            c.base == &kRule1Holds ? kRule1 : c.base == &kRule2Holds ? kRule2 : kRule3;
        Values host = with(*c.base, {{c.token, c.value}});
        hostHolds(host);
        EXPECT_EQ(runLogic(), c.fires ? events : std::vector<uint32_t>{})
            << "landcue approachLogicValue with record " << c.token << " at " << c.value << ": "
            << describe(host);
    }
}

TEST_F(Landcue, ARuleSendsItsEventsAgainOnEveryCall) {
    hostHolds(kRule1Holds);
    fakeHost().calls.clear();
    for (int i = 0; i < 3; ++i) callText(logic(), false);
    EXPECT_EQ(eventsSent(), joined({kRule1, kRule1, kRule1})) << "landcue rule 1 on three calls";
}

TEST_F(Landcue, Rule2ClearsOnlyTheValueOfRecord115UntilTheNextRefresh) {
    // Rule 2 holds, and rule 1 would too but for record 60.
    hostHolds(with(kRule2Holds, {{556, -1}, {614, 1}, {115, 1}}));
    VarRecord* r60 = record(60);
    VarRecord* r115 = record(115);
    ASSERT_TRUE(r60 && r115);
    r115->host_ptr = 0x1234;  // the host's own fields must survive the write
    r115->var_type = 7;
    r115->previous = 1.0;

    EXPECT_EQ(runLogic(), kRule2);
    EXPECT_EQ(r115->value, 0.0) << "landcue record 115 value after rule 2";
    EXPECT_FALSE(std::signbit(r115->value)) << "landcue record 115 is -0.0";
    EXPECT_EQ(r115->token, 115u);
    EXPECT_EQ(r115->host_ptr, 0x1234u) << "landcue record 115 host_ptr";
    EXPECT_EQ(r115->var_type, 7u) << "landcue record 115 var_type";
    EXPECT_EQ(r115->previous, 1.0) << "landcue record 115 previous";

    // A call before the next refresh, with record 60 now at 0: rule 1 finds
    // record 115 at 0.0 and keeps silent.
    r60->value = 0.0;
    EXPECT_EQ(runLogic(), std::vector<uint32_t>{}) << "landcue rule 1 with record 115 cleared";
    // The next update brings the host's 1 back, and rule 1 fires.
    fakeHost().values[60] = 0.0;
    service(kServiceUpdate);
    EXPECT_EQ(runLogic(), kRule1) << "landcue rule 1 after the refresh";
}

// A host whose events change the variables: each rule must test the records
// as they are after the earlier rules' events, and rule 2 clears 115 only
// after sending its own events.
struct ReactingHost {
    VarRecord* mode = nullptr;
    VarRecord* rpm = nullptr;
    VarRecord* r326 = nullptr;
    VarRecord* r115 = nullptr;
    std::vector<std::pair<uint32_t, double>> sent;  // event and record 115's value then
};
ReactingHost reacting;

uint32_t GAUGE_STDCALL reactingSendEvent(uint32_t event, uint32_t) {
    reacting.sent.push_back({event, reacting.r115->value});
    if (event == 0x10044) reacting.mode->value = 1.0;  // rule 1 done: rule 2 now holds
    if (event == 0x1022E) {                            // rule 2 done: rule 3 now holds
        reacting.rpm->value = 96.0;
        reacting.r326->value = 16301.0;
    }
    return 1;
}

TEST_F(Landcue, EachRuleReadsTheRecordsAfterTheEventsBeforeIt) {
    Values host = with(kRule1Holds, {{61, 100}, {329, 16001}});
    hostHolds(host);
    reacting = {.mode = record(60), .rpm = record(626), .r326 = record(326), .r115 = record(115), .sent = {}};
    ModuleFacing<HostTable> table;  // where the module can reach it
    *table = fakeHost().table;
    useSendEventHandler(*table, reactingSendEvent);
    installHostTable(module, table.get());

    callText(logic(), false);
    // Record 115 as each event saw it: cleared only once rule 2 has sent all of its own.
    const std::vector<std::pair<uint32_t, double>> expected = {
        {0x10163, 1.0}, {0x10044, 1.0}, {0x100FF, 1.0}, {0x10210, 1.0},
        {0x10144, 1.0}, {0x1022E, 1.0}, {0x10211, 0.0}};
    EXPECT_EQ(reacting.sent, expected) << "landcue events (and record 115) with a host that reacts";
    EXPECT_EQ(reacting.r115->value, 0.0) << "landcue record 115 after rule 2";
    installHostTable(module, driven.table.get());
}

TEST_F(Landcue, TextIsThreeHundredWideCutAtTheHostBuffer) {
    // 1e300 is infinite as a float: its text is blanks then "inf"; formatted
    // as a double it would begin with digits.
    for (double shown : {0.0, 12.0, -7.5, 1e300, quietNaN()}) {
        logic()->source.value = shown;
        callText(logic(), false);
        EXPECT_EQ(text(), std::string(kHostTextBufferBytes - 1, ' '))
            << "landcue approachLogicValue text for source value " << shown;
        EXPECT_TRUE(textTerminated()) << "landcue text for " << shown;
        EXPECT_TRUE(guardIntact()) << "landcue wrote past the host buffer for " << shown;
    }
}

}  // namespace
