/*
 * Checks the gauge runtime against a small gauge of its own and a fake host. Static assertions
 * cover the element builders, so a wrong field stops the build before a test can run. Chain and
 * service functions are called through callChecked, which also lets the tests confirm that the
 * stack is balanced afterwards. The service tests share the module's globals, so their fixture
 * resets those before each one. The text tests compare the formatter with snprintf and use filled
 * guard bytes to catch writes past a buffer.
 */
#include <array>
#include <bit>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <limits>
#include <string>

#include "chain.h"
#include "elements.h"
#include "gauge.h"
#include "sound.h"
#include "testhost.h"
#include "text.h"

// A three-element gauge of the test's own: face, needle, string.
struct ImportTable ImportTable = {.entry_id = kImportEntryHostTable, .host_table = nullptr};

namespace {
// One entry for each element, indexed by its depth in the chain: 0 for the root, 1 for the needle,
// 2 for the string.
FailureEntry failures[3] = {};
// The chain is defined from its end towards its root, because each child list needs the address of
// an element that already exists. The null next_list is what marks this one as the last.
StringElement last = {.header = {.kind = kString, .resource_id = kNoBitmap, .position = {0, 0},
                                 .gauge = &gaugeHeader, .next_list = nullptr,
                                 .failures = &failures[2], .image_flags = kImageFlagsDefault},
                      .source = {.token = 0}, .box_width = 40, .box_height = 10,
                      .fore_colour = 0, .font_name = "Arial", .font_weight = 400,
                      .value_callback = nullptr};
// The null entry ends the child list, as the host interface requires; the chain functions step
// through the first entry.
ElementHeader* middleChildren[] = {&last.header, nullptr};
NeedleElement middle = {.header = {.kind = kNeedle, .resource_id = 2, .position = {0, 0},
                                   .gauge = &gaugeHeader, .next_list = middleChildren,
                                   .failures = &failures[1], .image_flags = kImageFlagsWithBit14},
                        .source = {.token = 0}, .scale_table = nullptr, .scale_count = 0,
                        .value_callback = nullptr};
ElementHeader* rootChildren[] = {&middle.header, nullptr};
StaticImageElement root = {.header = {.kind = kStaticImage, .resource_id = 1, .position = {0, 0},
                                      .gauge = &gaugeHeader, .next_list = rootChildren,
                                      .failures = &failures[0], .image_flags = kImageFlagsDefault}};
// The single word that elements_list points at. On kServiceInit serviceCallback reads it through
// the header to set rootElement.
ElementHeader* elementsList = &root.header;
// The tokens are deliberately out of numeric order, so a refresh that sorted or reversed the list
// would show. Token 0 sits in the middle to prove that a record without a host value neither stops
// nor shortens the walk.
VarRecord levelVars[] = {{.token = 7}, {.token = 0}, {.token = 3}};
}  // namespace

// The elements above already hold this header's address, and it leads back to them through
// elementsList, so the records form a cycle that only link-time addresses can initialise.
GaugeHeader gaugeHeader = {.version = kGaugeVersion, .name = "runtime", .elements_list = &elementsList,
                           .size_x_mm = kGaugeSizeXmm, .size_y_mm = 0, .mouse_areas = nullptr,
                           .service_callback = serviceCallback};
// The list that refreshGaugeLevelVars walks; its count has to match the three records above.
const GaugeLevelVars gaugeLevelVars = levelVarsOf(levelVars);

// The builders fill in what the host requires of every element (the module's
// header, the default flags and text settings) and copy a font name whole.
namespace built {
// The font name has exactly 31 characters, the longest that fits the 32-byte field with its
// terminator. A copy that stopped one short would lose the final '1' at index 30. The three
// colours all differ, so swapped fields would be caught.
constexpr ReadoutStyle kStyle = {.fore_colour = 0x00CDCDCD, .back_colour = 1, .highlight_colour = 2,
                                 .font_name = "Courier New Bold Italic Narrow1", .font_weight = 100};
// Being constexpr, the builder's result can be checked by the assertions below, and the build also
// proves that the builder works in a constant initialiser, which modules rely on because they run
// no constructors.
constexpr StringElement kReadout = readout(kStyle, {.corner = {3, 4}, .box = {40, 10}, .token = 9,
                                                    .failures = &failures[2], .callback = nullptr});
static_assert(kReadout.header.kind == kString && kReadout.header.resource_id == kNoBitmap);
static_assert(kReadout.header.gauge == &gaugeHeader && kReadout.header.next_list == nullptr);
static_assert(kReadout.header.position.x == 3 && kReadout.header.position.y == 4);
static_assert(kReadout.header.image_flags == kImageFlagsDefault && kReadout.header.failures == &failures[2]);
static_assert(kReadout.box_width == 40 && kReadout.box_height == 10 && kReadout.source.token == 9);
static_assert(kReadout.fore_colour == 0x00CDCDCD && kReadout.back_colour == 1 && kReadout.highlight_colour == 2);
static_assert(kReadout.font_charset == kDefaultCharset && kReadout.text_flags == kTextFlags);
static_assert(kReadout.font_name[30] == '1' && kReadout.font_name[31] == '\0' && kReadout.font_weight == 100);

constexpr StaticImageElement kFace = staticImage({.bitmap = 5, .offset = {1, 2}, .next = rootChildren,
                                                  .failures = &failures[0], .image_flags = kImageFlagsWithBit14});
static_assert(kFace.header.kind == kStaticImage && kFace.header.resource_id == 5 && kFace.header.offset.y == 2);
static_assert(kFace.header.next_list == rootChildren && kFace.header.image_flags == kImageFlagsWithBit14);
static_assert(kFace.header.gauge == &gaugeHeader && kFace.header.previous == nullptr);

// The y axis leaves out its token and scale on purpose: both must come out as 0, while the image
// scales, which are not given either, must come out as 1.0.
constexpr SpriteElement kTurning = sprite({.failures = &failures[1]},
                                          {.x = {.token = 1, .scale = 0.5, .callback = nullptr},
                                           .y = {.callback = nullptr},
                                           .angle = {.token = 3, .scale = -1.0, .callback = nullptr}});
static_assert(kTurning.header.kind == kSprite && kTurning.x_source.token == 1 && kTurning.x_scale == 0.5);
static_assert(kTurning.y_source.token == 0 && kTurning.y_scale == 0.0 && kTurning.angle_source.token == 3);
static_assert(kTurning.angle_scale == -1.0 && kTurning.image_scale_x == 1.0f && kTurning.image_scale_y == 1.0f);

// Needs static storage, since a constexpr record can hold only the address of an object that
// exists for the whole program. The builder takes the count from the array itself, here 3.
std::array<ScalePoint, 3> scale = {};
constexpr NeedleElement kPointer = needle({.bitmap = 2, .failures = &failures[1]},
                                          {.token = 6, .scale = scale, .callback = nullptr});
static_assert(kPointer.header.kind == kNeedle && kPointer.header.resource_id == 2 && kPointer.source.token == 6);
static_assert(kPointer.scale_table == scale.data() && kPointer.scale_count == 3);

constexpr IconElement kPictures = icon({.failures = &failures[0]}, {.token = 8, .mode = 3, .count = 2, .callback = nullptr});
static_assert(kPictures.header.kind == kIcon && kPictures.source.token == 8);
static_assert(kPictures.icon_mode == 3 && kPictures.icon_count == 2);
}  // namespace built

namespace {

// Calls nthElement through the checked call, passing the pointer as a 32-bit word and turning the
// returned eax back into a pointer. Module records therefore have to lie at addresses that fit in
// 32 bits.
ElementHeader* nth(ElementHeader* from, uint32_t n) {
    CallOutcome out = callChecked(codeAddress(&nthElement), {word(from), n}, false);
    EXPECT_TRUE(out.balanced()) << "nthElement stack";
    return reinterpret_cast<ElementHeader*>(out.eax);
}

TEST(ChainOperations, NthElementStepsThroughFirstChildren) {
    EXPECT_EQ(nth(&root.header, 0), &root.header);
    EXPECT_EQ(nth(&root.header, 1), &middle.header);
    EXPECT_EQ(nth(&root.header, 2), &last.header);
    EXPECT_EQ(nth(&root.header, 3), nullptr);
    // The largest index must end at the null after the third element, just as index 3 does,
    // instead of being taken as -1 or followed past the chain.
    EXPECT_EQ(nth(&root.header, 0xFFFFFFFF), nullptr);
    for (uint32_t n : {0u, 1u, 5u}) EXPECT_EQ(nth(nullptr, n), nullptr) << n;
    // The list itself exists but holds only its terminator, a different case from the null
    // next_list of the last element.
    ElementHeader* nullFirst[] = {nullptr};
    ElementHeader lone = {.kind = kStaticImage, .resource_id = 9, .position = {0, 0}, .gauge = nullptr,
                          .next_list = nullFirst, .failures = nullptr, .image_flags = 0};
    EXPECT_EQ(nth(&lone, 1), nullptr) << "a child list whose first entry is null";
}

TEST(ChainOperations, SetAndClearTouchOnlyTheNamedBitsOfTheNamedElement) {
    // Flags are compared with this snapshot and not with constants, because the elements are
    // shared by the tests in this file.
    const uint32_t before[] = {root.header.image_flags, middle.header.image_flags, last.header.image_flags};
    ElementHeader* all[] = {&root.header, &middle.header, &last.header};
    for (uint32_t k = 0; k < 3; ++k) {
        EXPECT_TRUE(callChecked(codeAddress(&setElementFlags), {word(&root.header), k, kImageFlagHidden},
                                false).balanced());
        // All three elements are checked after each call, so a flag set on a neighbour is noticed
        // as well as one missing from element k.
        for (uint32_t i = 0; i < 3; ++i) {
            uint32_t expected = before[i] | (i == k ? kImageFlagHidden : 0);
            EXPECT_EQ(all[i]->image_flags, expected) << "set on " << k << ", element " << i;
        }
        EXPECT_TRUE(callChecked(codeAddress(&clearElementFlags), {word(&root.header), k, kImageFlagHidden},
                                false).balanced());
        for (uint32_t i = 0; i < 3; ++i) EXPECT_EQ(all[i]->image_flags, before[i]) << "cleared " << k;
    }
    // Beyond the chain or from null nothing happens.
    callChecked(codeAddress(&setElementFlags), {word(&root.header), 3, 0xFFFFFFFF}, false);
    // A null start must be accepted even with index 0, where there is no step to take before the
    // element would be written.
    callChecked(codeAddress(&clearElementFlags), {0, 0, 0xFFFFFFFF}, false);
    for (uint32_t i = 0; i < 3; ++i) EXPECT_EQ(all[i]->image_flags, before[i]);
}

// A clear removes exactly the named bits that are set; named bits that are
// not set stay clear (a clear that toggled them would set them).
TEST(ChainOperations, ClearLeavesBitsThatAreNotSetClear) {
    // With 0x4083 as the start, clearing 0x80 together with the hidden bit must give 0x4003. A
    // toggle would also turn the hidden bit on and give 0x40004003.
    const uint32_t before = middle.header.image_flags;  // 0x4083
    struct Case {
        uint32_t bits;
        uint32_t expected;
    } cases[] = {
        {kImageFlagHidden, before},                     // not set: nothing changes
        {0x4, before},                                  // not set
        {0x80 | kImageFlagHidden, before & ~0x80u},     // one set, one not
        {0xFFFFFFFF, 0},                                // every bit, set or not
    };
    for (const Case& c : cases) {
        // Each case starts from the same flags, since the case before may have removed some or all
        // of them.
        middle.header.image_flags = before;
        EXPECT_TRUE(callChecked(codeAddress(&clearElementFlags), {word(&root.header), 1, c.bits}, false)
                        .balanced());
        EXPECT_EQ(middle.header.image_flags, c.expected) << std::hex << "clearing 0x" << c.bits;
    }
    // Puts the shared element back as it was, as the last case leaves its flags at 0.
    middle.header.image_flags = before;
}

// Drives serviceCallback with one code at a time. The binding, the root pointer and the drawn flag
// are globals that outlive a test, so SetUp clears them all.
class ServiceMarkers : public ::testing::Test {
protected:
    void SetUp() override {
        resetFakeHost("runtime");
        ImportTable.host_table = &fakeHost().table;
        // This forgets the handle without releasing it, so a test that makes the module load the
        // library should send kServiceShutdown before it ends.
        soundBinding = {};
        rootElement = nullptr;
        drawnFlag = 0;
        resetSoundTerminateCalls();
    }
    void TearDown() override { offerSoundLibrary(SoundOffer::Absent); }
    // Sends one service code with the extra argument 0, which serviceCallback ignores, and reports
    // the code if the stack is left unbalanced.
    void service(uint32_t code) {
        EXPECT_TRUE(callChecked(codeAddress(&serviceCallback), {word(&gaugeHeader), code, 0}, false)
                        .balanced()) << "code " << code;
    }
};

TEST_F(ServiceMarkers, InitBindsTheLibraryAndRecordsTheRoot) {
    offerSoundLibrary(SoundOffer::Full);
    // With no handle yet, init calls LoadLibraryA, which gives the module its own reference, and
    // then looks up the three entry points.
    service(kServiceInit);
    EXPECT_NE(soundBinding.handle, nullptr);
    EXPECT_TRUE(soundBinding.ownsReference);
    EXPECT_NE(soundBinding.play, nullptr);
    EXPECT_NE(soundBinding.stop, nullptr);
    EXPECT_NE(soundBinding.terminate, nullptr);
    EXPECT_EQ(rootElement, &root.header);
    service(kServiceShutdown);
    EXPECT_EQ(soundTerminateCalls(), 1);
    EXPECT_FALSE(soundBinding.ownsReference);
    // Shutdown resets only ownsReference. The handle is compared with null here and not used,
    // because the library behind it may already be unloaded.
    EXPECT_NE(soundBinding.handle, nullptr) << "nothing is cleared at shutdown";
    EXPECT_EQ(rootElement, &root.header) << "nothing is cleared at shutdown";
}

// Each entry point is the library's own of that name, not merely some
// entry point: swapped or repeated lookups would pass a check for non-null.
TEST_F(ServiceMarkers, EachEntryPointIsTheOneOfItsName) {
    offerSoundLibrary(SoundOffer::Full);
    service(kServiceInit);
    ASSERT_NE(soundBinding.handle, nullptr);
    struct Entry {
        FARPROC found;
        const char* name;
    } entries[] = {{soundBinding.play, kSoundPlayName},
                   {soundBinding.stop, kSoundStopName},
                   {soundBinding.terminate, kSoundTerminateName}};
    for (const Entry& e : entries) {
        // The lookup needs the library loaded, so these comparisons come before the shutdown that
        // releases it.
        FARPROC own = GetProcAddress(soundBinding.handle, e.name);
        ASSERT_NE(own, nullptr) << e.name;
        EXPECT_EQ(e.found, own) << e.name;
    }
    service(kServiceShutdown);
}

// A second initialisation without a shutdown between finds the handle it
// already has and takes no second reference: the one shutdown then unloads
// the library.
TEST_F(ServiceMarkers, InitTwiceTakesOneReference) {
    offerSoundLibrary(SoundOffer::Full);
    service(kServiceInit);
    HMODULE first = soundBinding.handle;
    // The handle is no longer null, so this init skips LoadLibraryA and only repeats the lookups.
    // Loading again would raise the count to 2, and the single FreeLibrary at shutdown would leave
    // the library in place.
    service(kServiceInit);
    EXPECT_EQ(soundBinding.handle, first);
    EXPECT_TRUE(soundBinding.ownsReference);
    service(kServiceShutdown);
    EXPECT_EQ(soundTerminateCalls(), 1);
    EXPECT_FALSE(soundLoaded()) << "a second reference kept the library loaded";
    EXPECT_EQ(releaseLeftoverSound(), 0);
}

TEST_F(ServiceMarkers, DrawSetsTheFlagOnceAndUpdateRefreshesInListOrder) {
    service(kServiceDraw);
    service(kServiceDraw);
    // The flag is a latch and not a counter: two draws still leave it at 1.
    EXPECT_EQ(drawnFlag, 1u);
    // Token 0 is left out, so its record is expected to stay at 0.0 though it is refreshed like
    // the others.
    fakeHost().values = {{7, 70.0}, {3, 30.0}};
    service(kServiceUpdate);
    EXPECT_EQ(tokensRefreshed(), (std::vector<uint32_t>{7, 0, 3}));
    EXPECT_EQ(levelVars[0].value, 70.0);
    EXPECT_EQ(levelVars[1].value, 0.0);
    EXPECT_EQ(levelVars[2].value, 30.0);
    // The host must receive the address of the list's own record, because it writes the value
    // there; a refreshed copy would leave the list unchanged.
    EXPECT_EQ(fakeHost().calls[0].record, &levelVars[0]);
}

TEST_F(ServiceMarkers, WithoutSoundNoCodeTouchesTheBinding) {
    // The library is on offer, so a binding left empty shows that the callback did not ask for it,
    // not that it was unavailable.
    offerSoundLibrary(SoundOffer::Full);
    for (uint32_t code : {kServiceInit, kServiceUpdate, kServiceDraw, kServiceShutdown}) {
        EXPECT_TRUE(callChecked(codeAddress(&serviceCallbackWithoutSound), {word(&gaugeHeader), code, 0},
                                false).balanced());
    }
    EXPECT_EQ(soundBinding.handle, nullptr);
    // Only the init case of the callback with sound records the root, so here it stays null even
    // after kServiceInit.
    EXPECT_EQ(rootElement, nullptr);
    EXPECT_EQ(drawnFlag, 1u);
    EXPECT_EQ(tokensRefreshed(), (std::vector<uint32_t>{7, 0, 3}));
    EXPECT_FALSE(soundLoaded());
}

// The text bound: output longer than the host's buffer is cut there and
// always terminated; shorter output is written whole.
TEST(TextBound, LongTextIsCutAtTheBufferAndTerminated) {
    // The 16 bytes beyond the buffer size are guard space that must come through untouched.
    char area[kHostTextBufferBytes + 16];
    // Expected lengths: the 300-wide field is cut to the buffer less its terminator; 7 dashes and
    // a 200-wide field give 207; -3e38 with one decimal takes a sign, 39 digits, a point and one
    // digit, 42 in all.
    struct Case {
        TextFormat format;
        float value;
        size_t length;
    } cases[] = {
        {textFormat("%300.0f"), 12.0f, kHostTextBufferBytes - 1},
        {textFormat("-------%200.0f"), -1.0f, 207},
        {textFormat("%0.1f"), 12.35f, 4},
        {textFormat("%0.1f"), -3e38f, 42},
    };
    for (const Case& c : cases) {
        // Filling with a non-zero byte means that strnlen can stop only at a terminator writeText
        // has written, not at a zero left over from before.
        std::memset(area, 'Z', sizeof area);
        // Stands in for the host, which stores its buffer in the record before it calls a value
        // callback.
        last.text_buffer = area;
        writeText(&last, c.format, c.value);
        EXPECT_EQ(strnlen(area, sizeof area), c.length) << c.value;
        for (size_t i = kHostTextBufferBytes; i < sizeof area; ++i) {
            ASSERT_EQ(area[i], 'Z') << c.value << " wrote past the buffer";
        }
    }
    // Written again because the loop's last case overwrote the text. The two characters of -1 are
    // padded with 198 spaces, so after the 7 dashes the number starts at index 205.
    writeText(&last, textFormat("-------%200.0f"), -1.0f);
    EXPECT_EQ(std::string(area, 8), "------- ");
    EXPECT_EQ(std::string(area + 205, 2), "-1") << "the number ends the 207 characters";
}

}  // namespace

// The formatter must give exactly the text printf gives, for every format in
// use and any float: exact halves, huge and tiny values, NaN and infinities.
namespace {

// Paired by index with kPrintfFormats below: a format added, removed or moved in one list needs
// the same change in the other.
constexpr TextFormat kFormatsInUse[] = {
    textFormat("%0.0f"), textFormat("%0.1f"), textFormat("-------%200.0f"),
    textFormat("%300.0f"), textFormat("%02.0f"), textFormat("%05.2f"),
};
const char* const kPrintfFormats[] = {"%0.0f", "%0.1f", "-------%200.0f",
                                      "%300.0f", "%02.0f", "%05.2f"};

// Formats the value both ways in buffers of the same size. Both return the length of the uncut
// text, so the lengths must agree even where the 300-wide field does not fit. Widening a float to
// double is exact, so snprintf sees the same number.
void expectSameAsPrintf(float value) {
    for (size_t i = 0; i < std::size(kFormatsInUse); ++i) {
        char ours[kHostTextBufferBytes];
        char theirs[kHostTextBufferBytes];
        uint32_t length = formatText(ours, sizeof ours, kFormatsInUse[i], value);
        int expectedLength = std::snprintf(theirs, sizeof theirs, kPrintfFormats[i], static_cast<double>(value));
        ASSERT_STREQ(ours, theirs) << kPrintfFormats[i] << " of " << value;
        ASSERT_EQ(length, static_cast<uint32_t>(expectedLength)) << kPrintfFormats[i] << " of " << value;
    }
}

TEST(TextFormatter, MatchesPrintfOnEdgeValues) {
    // Covers exact ties, carries and the limits of float. With ties going to the even digit, 2.5
    // prints as 2 without decimals and 0.125 as 00.12 with %05.2f. 999999.94 carries into a
    // seventh digit when rounded to a whole number. 16777217 has no float of its own and becomes
    // 16777216.
    const float edges[] = {0.0f, -0.0f, 0.5f, 1.5f, 2.5f, -2.5f, 0.125f, 0.375f, 62.125f, 0.05f,
                           0.045f, 9.5f, 12.35f, 7.45f, 359.6f, 16777216.0f, 16777217.0f,
                           3.4028235e38f, -3.4028235e38f, 1.4e-45f, 1.17549435e-38f, 999999.94f,
                           std::numeric_limits<float>::quiet_NaN(),
                           -std::numeric_limits<float>::quiet_NaN(),
                           std::numeric_limits<float>::infinity(),
                           -std::numeric_limits<float>::infinity()};
    for (float v : edges) expectSameAsPrintf(v);
}

TEST(TextFormatter, MatchesPrintfOnRandomFloats) {
    // A fixed seed makes a failure repeatable. The unsigned arithmetic wraps at 32 bits, which is
    // well defined, and this generator has full period, so no state recurs within the 20000
    // rounds.
    uint32_t state = 12345;
    for (int i = 0; i < 20000; ++i) {
        state = state * 1664525u + 1013904223u;
        // Taking the state as raw bits reaches subnormals, infinities and NaNs, which converting
        // an integer to float would not.
        float anyBits = std::bit_cast<float>(state);
        // Gives multiples of 0.005 from about -500 to 500, many of them close to a tie in the
        // second decimal: a remainder of 100024 gives 24 / 200 + 0.005 = 0.125. The cast to int
        // comes before the subtraction so that the result can go below zero.
        float halfway = static_cast<float>(static_cast<int>(state % 200000) - 100000) / 200.0f + 0.005f;
        expectSameAsPrintf(anyBits);
        expectSameAsPrintf(halfway);
    }
}

// Beyond the formats in use, whatever else the formatter accepts (the
// parser refuses every other flag and a missing precision at compile time):
// every precision, with and without the '0' flag, narrow and wide fields.
TEST(TextFormatter, MatchesPrintfOverEveryAcceptedPrecisionFlagAndWidth) {
    // 5e-10 and 1.5e-9 lie close to a tie in the ninth decimal, and 4294967296 is the first whole
    // number that does not fit in 32 bits.
    const float values[] = {0.0f, -0.0f, 0.5f, 2.5f, -0.125f, 1e-9f, 5e-10f, 0.0000000015f, 123.456f,
                            -99999.5f, 4294967296.0f, 1e20f, -3.4028235e38f, 1.4e-45f,
                            std::numeric_limits<float>::quiet_NaN(),
                            -std::numeric_limits<float>::infinity()};
    for (uint32_t precision = 0; precision <= kTextMaxPrecision; ++precision) {
        for (bool zeroPad : {false, true}) {
            // Width 0 means no field and 1 is too narrow to pad anything. 60 still pads the
            // longest value at precision 0, as -3.4028235e38 then takes 40 characters.
            for (uint32_t width : {0u, 1u, 14u, 60u}) {
                TextFormat format = {.prefix = "ab", .prefixLength = 2, .width = width,
                                     .precision = precision, .zeroPad = zeroPad};
                char spelled[24];
                // Spells the same format for snprintf: zero padding, width 14 and precision 2 give
                // ab%014.2f. Width 0 without the flag gives %0.2f, where snprintf reads the 0 as
                // the flag, but with no width it changes nothing.
                std::snprintf(spelled, sizeof spelled, "ab%%%s%u.%uf", zeroPad ? "0" : "", width, precision);
                for (float v : values) {
                    char ours[kHostTextBufferBytes];
                    char theirs[kHostTextBufferBytes];
                    uint32_t length = formatText(ours, sizeof ours, format, v);
                    int expected = std::snprintf(theirs, sizeof theirs, spelled, static_cast<double>(v));
                    // Infinity and NaN are padded with spaces even under the '0' flag, so zeroPad
                    // alone does not decide the fill character.
                    ASSERT_STREQ(ours, theirs) << spelled << " of " << v;
                    ASSERT_EQ(length, static_cast<uint32_t>(expected)) << spelled << " of " << v;
                }
            }
        }
    }
}

TEST(TextFormatter, CutsAtAnyCapacityAndTerminates) {
    char area[32];
    // The whole text is 12 characters and needs 13 bytes, so every capacity tried here cuts it.
    // Capacity 1 leaves room for the terminator alone and must give an empty string.
    for (uint32_t capacity = 1; capacity < 12; ++capacity) {
        std::memset(area, 'Z', sizeof area);
        uint32_t length = formatText(area, capacity, textFormat("-------%05.2f"), 3.5f);
        // The result is the uncut length, 7 dashes plus the 5 characters of 03.50, whatever the
        // capacity.
        EXPECT_EQ(length, 12u);
        EXPECT_EQ(std::string(area), std::string("-------03.50").substr(0, capacity - 1));
        // The first byte past the capacity must still hold the fill, which catches a terminator
        // written one place too far.
        EXPECT_EQ(area[capacity], 'Z') << "wrote past a buffer of " << capacity;
    }
}

}  // namespace
