// Records that the host reads from and writes into a gauge module.
//
// Their layout is the host interface: little-endian, 32-bit pointers, packed
// on 4-byte boundaries so that 64-bit floats may sit at offsets that are
// multiples of 4 but not of 8. Every field the host does not give a meaning
// to is a zero-initialised reserved block; records are written with
// designated initialisers, so each gauge names only the fields it sets.
#pragma once

#include <cstddef>
#include <cstdint>

#if defined(__i386__)
// In a module, and in a host that runs it on its own machine (32-bit x86),
// a record's pointers are the machine's own.
#define GAUGE_STDCALL __attribute__((stdcall))
template <class T>
using RecordPtr = T*;
template <class Fn>
using RecordCode = Fn;
#else
// A host on any other machine runs the module in an emulated one whose memory
// it maps at the same addresses in its own process, all below 4 GiB: a
// record's pointer holds the 32-bit address, which is also the host's pointer
// to the same bytes.
#define GAUGE_STDCALL
// A host pointer outside the machine's memory cannot be stored: it would be
// cut to 32 bits without a word, so it stops the program in every build.
inline uint32_t recordAddressOf(const volatile void* pointer) {
    auto at = reinterpret_cast<uintptr_t>(pointer);
    if (at > UINT32_MAX) __builtin_trap();
    return static_cast<uint32_t>(at);
}
template <class T>
struct RecordPtr;
// What a T looks like in module memory: a pointer is a 32-bit RecordPtr there.
template <class T>
struct InRecord {
    using Type = T;
};
template <class T>
struct InRecord<T*> {
    using Type = RecordPtr<T>;
};
template <class T>
struct RecordPtr {
    using Pointee = typename InRecord<T>::Type;
    uint32_t address;
    RecordPtr() = default;
    constexpr RecordPtr(decltype(nullptr)) : address(0) {}
    RecordPtr(Pointee* pointer) : address(recordAddressOf(pointer)) {}
    Pointee* get() const { return reinterpret_cast<Pointee*>(static_cast<uintptr_t>(address)); }
    operator Pointee*() const { return get(); }
    Pointee* operator->() const { return get(); }
    bool operator==(decltype(nullptr)) const { return address == 0; }
};
// A code address: the host hands it to the machine, never calls it itself.
template <class Fn>
struct RecordCode {
    uint32_t address;
    RecordCode() = default;
    constexpr RecordCode(decltype(nullptr)) : address(0) {}
    constexpr explicit RecordCode(uint32_t code) : address(code) {}
    operator const void*() const { return reinterpret_cast<const void*>(static_cast<uintptr_t>(address)); }
    bool operator==(decltype(nullptr)) const { return address == 0; }
};
#endif
static_assert(sizeof(RecordPtr<void>) == 4, "gauge records are laid out for 32-bit pointers");
static_assert(sizeof(RecordCode<void (*)()>) == 4, "gauge records are laid out for 32-bit pointers");

#pragma pack(push, 4)

struct GaugeHeader;
struct ElementHeader;
struct VarRecord;

// ---------------------------------------------------------------- host table

// The host's function table; the host stores its address in ImportTable.
// Only two slots are used, both callee-cleans-up.
using SendEventFn = RecordCode<uint32_t(GAUGE_STDCALL*)(uint32_t event, uint32_t parameter)>;
using RefreshVarFn = RecordCode<uint32_t(GAUGE_STDCALL*)(VarRecord* record)>;

inline constexpr uint32_t kHostSlotSendEvent = 36;
inline constexpr uint32_t kHostSlotRefreshVar = 40;
inline constexpr uint32_t kHostTableSlots = 64;  // room the test hosts give the table

struct HostTable {
    RecordPtr<void> slots[kHostTableSlots];
};
static_assert(offsetof(HostTable, slots) + kHostSlotSendEvent * 4 == 144);
static_assert(offsetof(HostTable, slots) + kHostSlotRefreshVar * 4 == 160);

// ------------------------------------------------------------------- linkage

using ModuleFn = RecordCode<void (*)()>;  // plain caller-cleans-up convention

inline constexpr uint32_t kModuleId = 0x13;
inline constexpr uint32_t kLinkVersion = 0x800;
inline constexpr uint32_t kImportEntryHostTable = 0x0F;

struct Linkage {
    uint32_t module_id;
    ModuleFn module_init;
    ModuleFn module_deinit;
    uint32_t reserved1 = 0;
    uint32_t reserved2 = 0;
    uint32_t link_version;
    RecordPtr<GaugeHeader> gauges[2];  // one gauge, then the null terminator
};
static_assert(sizeof(Linkage) == 32);
static_assert(offsetof(Linkage, module_init) == 4);
static_assert(offsetof(Linkage, module_deinit) == 8);
static_assert(offsetof(Linkage, link_version) == 20);
static_assert(offsetof(Linkage, gauges) == 24);

struct ImportTable {
    uint32_t entry_id;
    RecordPtr<HostTable> host_table;  // written by the host after loading
    uint32_t end_id = 0;
    RecordPtr<void> end_pointer = nullptr;
};
static_assert(sizeof(ImportTable) == 16);
static_assert(offsetof(ImportTable, host_table) == 4);

// ------------------------------------------------------------ gauge header

using ServiceCallback = RecordCode<void(GAUGE_STDCALL*)(GaugeHeader* gauge, uint32_t code, uint32_t extra)>;
struct MouseArea;

inline constexpr uint32_t kGaugeVersion = 800;
inline constexpr uint32_t kGaugeSizeXmm = 100;

struct GaugeHeader {
    uint32_t version;
    RecordPtr<const char> name;
    RecordPtr<ElementHeader*> elements_list;  // one word holding the root element
    uint32_t reserved1[8] = {};
    uint32_t size_x_mm;
    uint32_t size_y_mm;
    float x_adjust = 0.0f;
    float y_adjust = 0.0f;
    uint32_t reserved2[5] = {};
    RecordPtr<MouseArea> mouse_areas;
    ServiceCallback service_callback;
    uint32_t reserved3[27] = {};
};
static_assert(sizeof(GaugeHeader) == 196);
static_assert(offsetof(GaugeHeader, name) == 4);
static_assert(offsetof(GaugeHeader, elements_list) == 8);
static_assert(offsetof(GaugeHeader, size_x_mm) == 44);
static_assert(offsetof(GaugeHeader, size_y_mm) == 48);
static_assert(offsetof(GaugeHeader, x_adjust) == 52);
static_assert(offsetof(GaugeHeader, y_adjust) == 56);
static_assert(offsetof(GaugeHeader, mouse_areas) == 80);
static_assert(offsetof(GaugeHeader, service_callback) == 84);

// ------------------------------------------------------------- variables

struct VarRecord {
    uint32_t token;
    uint32_t host_ptr = 0;
    uint32_t var_type = 0;
    double value = 0.0;
    double previous = 0.0;
};
static_assert(sizeof(VarRecord) == 28);
static_assert(offsetof(VarRecord, host_ptr) == 4);
static_assert(offsetof(VarRecord, var_type) == 8);
static_assert(offsetof(VarRecord, value) == 12);
static_assert(offsetof(VarRecord, previous) == 20);

// ------------------------------------------------------------- elements

enum ElementKind : uint32_t {
    kStaticImage = 0,
    kNeedle = 1,
    kString = 2,
    kSlider = 3,
    kIcon = 4,
    kMovingImage = 5,
    kSprite = 6,
};

// image_flags: bits 0, 1, 7 and 14 belong to the host and are never cleared.
inline constexpr uint32_t kImageFlagsDefault = 0x83;
inline constexpr uint32_t kImageFlagBit14 = 0x4000;
inline constexpr uint32_t kImageFlagsWithBit14 = kImageFlagsDefault | kImageFlagBit14;
inline constexpr uint32_t kImageFlagUpdated = 0x4;         // set by every value callback
inline constexpr uint32_t kImageFlagHidden = 0x40000000;   // host skips the element

inline constexpr uint32_t kNoBitmap = 0xFFFFFFFF;

struct Point {
    int32_t x;
    int32_t y;
};

struct FailureEntry {
    uint32_t words[3] = {};
};
static_assert(sizeof(FailureEntry) == 12);

struct ElementHeader {
    uint32_t kind;
    uint32_t resource_id;
    Point position;
    Point previous_position = {};
    Point offset = {};
    RecordPtr<GaugeHeader> gauge;
    RecordPtr<ElementHeader> previous = nullptr;
    RecordPtr<ElementHeader*> next_list;  // null-terminated child list, null for the last element
    RecordPtr<FailureEntry> failures;
    uint32_t image_flags;
    uint32_t special_flags = 0;
    uint32_t reserved = 0;
};
static_assert(sizeof(ElementHeader) == 60);
static_assert(offsetof(ElementHeader, resource_id) == 4);
static_assert(offsetof(ElementHeader, position) == 8);
static_assert(offsetof(ElementHeader, previous_position) == 16);
static_assert(offsetof(ElementHeader, offset) == 24);
static_assert(offsetof(ElementHeader, gauge) == 32);
static_assert(offsetof(ElementHeader, previous) == 36);
static_assert(offsetof(ElementHeader, next_list) == 40);
static_assert(offsetof(ElementHeader, failures) == 44);
static_assert(offsetof(ElementHeader, image_flags) == 48);
static_assert(offsetof(ElementHeader, special_flags) == 52);

// A value callback receives its own element record and returns a 64-bit float.
template <class Element>
using ValueCallbackOf = RecordCode<double(GAUGE_STDCALL*)(Element* element)>;
using ValueCallback = ValueCallbackOf<ElementHeader>;

struct StaticImageElement {
    ElementHeader header;
    uint32_t reserved[9] = {};
};
static_assert(sizeof(StaticImageElement) == 96);

struct ScalePoint {
    int32_t x;
    int32_t y;
    double value;
    double degrees = 0.0;
};
static_assert(sizeof(ScalePoint) == 24);
static_assert(offsetof(ScalePoint, value) == 8);
static_assert(offsetof(ScalePoint, degrees) == 16);

struct NeedleElement {
    ElementHeader header;
    VarRecord source;
    uint32_t reserved1[6] = {};
    RecordPtr<ScalePoint> scale_table;
    uint32_t scale_count;
    uint32_t reserved2[26] = {};
    ValueCallbackOf<NeedleElement> value_callback;
    uint32_t reserved3[2] = {};
};
static_assert(sizeof(NeedleElement) == 236);
static_assert(offsetof(NeedleElement, source) == 60);
static_assert(offsetof(NeedleElement, source.value) == 72);
static_assert(offsetof(NeedleElement, scale_table) == 112);
static_assert(offsetof(NeedleElement, scale_count) == 116);
static_assert(offsetof(NeedleElement, value_callback) == 224);

inline constexpr uint32_t kFontNameBytes = 32;
inline constexpr uint32_t kTextFlags = 0x4240;
inline constexpr uint32_t kDefaultCharset = 1;

struct StringElement {
    ElementHeader header;
    VarRecord source;
    uint32_t reserved1[24] = {};
    RecordPtr<char> text_buffer = nullptr;  // the host's buffer, stored before each call
    uint32_t reserved2 = 0;
    int32_t box_width;
    int32_t box_height;
    uint32_t reserved3[2] = {};
    uint32_t fore_colour;
    uint32_t back_colour = 0;
    uint32_t highlight_colour = 0;
    uint32_t reserved4[7] = {};
    char font_name[kFontNameBytes];
    int32_t font_weight;
    uint32_t font_charset = kDefaultCharset;
    uint32_t reserved5 = 0;
    uint32_t text_flags = kTextFlags;
    uint32_t reserved6[4] = {};
    ValueCallbackOf<StringElement> value_callback;
    uint32_t reserved7[2] = {};
};
static_assert(sizeof(StringElement) == 324);
static_assert(offsetof(StringElement, source) == 60);
static_assert(offsetof(StringElement, text_buffer) == 184);
static_assert(offsetof(StringElement, box_width) == 192);
static_assert(offsetof(StringElement, box_height) == 196);
static_assert(offsetof(StringElement, fore_colour) == 208);
static_assert(offsetof(StringElement, back_colour) == 212);
static_assert(offsetof(StringElement, highlight_colour) == 216);
static_assert(offsetof(StringElement, font_name) == 248);
static_assert(offsetof(StringElement, font_weight) == 280);
static_assert(offsetof(StringElement, font_charset) == 284);
static_assert(offsetof(StringElement, text_flags) == 292);
static_assert(offsetof(StringElement, value_callback) == 312);

struct SliderElement {
    ElementHeader header;
    VarRecord x_source;
    uint32_t reserved1[4] = {};  // rest of the horizontal group; its scale would sit at +92
    VarRecord y_source;
    uint32_t reserved2 = 0;
    double y_scale;
    uint32_t reserved3[6] = {};
    ValueCallbackOf<SliderElement> x_callback;
    ValueCallbackOf<SliderElement> y_callback;
    uint32_t reserved4[4] = {};
};
static_assert(sizeof(SliderElement) == 192);
static_assert(offsetof(SliderElement, x_source) == 60);
static_assert(offsetof(SliderElement, y_source) == 104);
static_assert(offsetof(SliderElement, y_scale) == 136);
static_assert(offsetof(SliderElement, x_callback) == 168);
static_assert(offsetof(SliderElement, y_callback) == 172);

struct IconElement {
    ElementHeader header;
    VarRecord source;
    uint32_t reserved1 = 0;
    uint32_t icon_mode;
    uint32_t reserved2[4] = {};
    uint32_t icon_count;
    uint32_t reserved3[4] = {};
    ValueCallbackOf<IconElement> value_callback;
    uint32_t reserved4 = 0;
};
static_assert(sizeof(IconElement) == 140);
static_assert(offsetof(IconElement, source) == 60);
static_assert(offsetof(IconElement, icon_mode) == 92);
static_assert(offsetof(IconElement, icon_count) == 112);
static_assert(offsetof(IconElement, value_callback) == 132);

struct MovingImageElement {
    ElementHeader header;
    VarRecord x_source;
    uint32_t reserved1 = 0;
    double x_start;
    double x_end;
    uint32_t reserved2 = 0;
    VarRecord y_source;
    uint32_t reserved3[26] = {};  // rest of the vertical group; its limits would sit at +144 and +152
    ValueCallbackOf<MovingImageElement> x_callback;
    ValueCallbackOf<MovingImageElement> y_callback;
    uint32_t reserved4[4] = {};
};
static_assert(sizeof(MovingImageElement) == 268);
static_assert(offsetof(MovingImageElement, x_source) == 60);
static_assert(offsetof(MovingImageElement, x_start) == 92);
static_assert(offsetof(MovingImageElement, x_end) == 100);
static_assert(offsetof(MovingImageElement, y_source) == 112);
static_assert(offsetof(MovingImageElement, x_callback) == 244);
static_assert(offsetof(MovingImageElement, y_callback) == 248);

struct SpriteElement {
    ElementHeader header;
    VarRecord x_source;
    uint32_t reserved1 = 0;
    double x_scale;
    VarRecord y_source;
    uint32_t reserved2 = 0;
    double y_scale;
    VarRecord angle_source;
    uint32_t reserved3 = 0;
    double angle_scale;
    float image_scale_x;
    float image_scale_y;
    uint32_t reserved4[32] = {};
    ValueCallbackOf<SpriteElement> x_callback;
    ValueCallbackOf<SpriteElement> y_callback;
    ValueCallbackOf<SpriteElement> angle_callback;
    uint32_t reserved5[6] = {};
};
static_assert(sizeof(SpriteElement) == 352);
static_assert(offsetof(SpriteElement, x_source) == 60);
static_assert(offsetof(SpriteElement, x_scale) == 92);
static_assert(offsetof(SpriteElement, y_source) == 100);
static_assert(offsetof(SpriteElement, y_scale) == 132);
static_assert(offsetof(SpriteElement, angle_source) == 140);
static_assert(offsetof(SpriteElement, angle_scale) == 172);
static_assert(offsetof(SpriteElement, image_scale_x) == 180);
static_assert(offsetof(SpriteElement, image_scale_y) == 184);
static_assert(offsetof(SpriteElement, x_callback) == 316);
static_assert(offsetof(SpriteElement, y_callback) == 320);
static_assert(offsetof(SpriteElement, angle_callback) == 324);

// ----------------------------------------------------------- mouse areas

using MouseCallback = RecordCode<int32_t(GAUGE_STDCALL*)(void* point, uint32_t mouseFlags)>;

enum MouseAreaKind : uint32_t {
    kMouseEnd = 0,
    kMouseParentBegin = 1,
    kMouseChild = 2,
    kMouseParentEnd = 3,
    kMouseTooltip = 4,
};

inline constexpr int32_t kNoCursor = -1;
inline constexpr uint32_t kTooltipArgBytes = 20;

struct Box {
    int32_t x;
    int32_t y;
    int32_t width;
    int32_t height;
};

// The same word holds a child area's callback and a tooltip's text.
union MouseTarget {
    MouseCallback click;
    RecordPtr<const char> tooltip;
};
static_assert(sizeof(MouseTarget) == 4);

struct MouseArea {
    uint32_t kind;
    Box box = {};
    int32_t cursor = kNoCursor;
    int32_t help_id = 0;
    uint32_t mouse_flags = 0;
    uint32_t event_id = 0;
    MouseTarget callback = {};  // code for a child area, the text for a tooltip
    RecordPtr<const void> arg = nullptr;  // a tooltip's zero-filled argument block
};
static_assert(sizeof(MouseArea) == 44);
static_assert(offsetof(MouseArea, box) == 4);
static_assert(offsetof(MouseArea, cursor) == 20);
static_assert(offsetof(MouseArea, help_id) == 24);
static_assert(offsetof(MouseArea, mouse_flags) == 28);
static_assert(offsetof(MouseArea, event_id) == 32);
static_assert(offsetof(MouseArea, callback) == 36);
static_assert(offsetof(MouseArea, arg) == 40);

#pragma pack(pop)

// Service codes the host sends to a gauge's service callback.
inline constexpr uint32_t kServiceInit = 4;
inline constexpr uint32_t kServiceUpdate = 6;
inline constexpr uint32_t kServiceDraw = 10;
inline constexpr uint32_t kServiceShutdown = 12;
