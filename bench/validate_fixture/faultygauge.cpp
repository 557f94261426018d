// A module that breaks the interface in the ways `validate` must catch, one
// fault per element or callback, so that each rule is seen to fail while
// the bench itself survives the crash and the trap call among them. Built a
// second time with BROKEN_RECORDS, it breaks the record rules instead, which
// stop a module before any of its code runs; with QUIET_SERVICE, its
// service callback never touches the sound library.
#include <windows.h>
#ifdef BROKEN_RECORDS
#define PSAPI_VERSION 1  // the functions of psapi.dll itself
#include <psapi.h>
#endif

#include <cstring>

#include "records.h"

extern "C" ImportTable ImportTable;
extern GaugeHeader faultyHeader;

namespace {

constexpr uint32_t kMissingBitmap = 256;  // the module carries no bitmap at all
constexpr uint32_t kTrapSlot = 5;
constexpr size_t kOverrunBytes = 260;  // past the end of a 256-byte host buffer
constexpr uint32_t kNotAServiceCode = 7;
constexpr uint32_t kAnyEvent = 0x10100;
// The host value of token 39 that makes a value callback run forever.
constexpr double kHangingValue = 4242.0;
// Linked at this base (see the build): elsewhere, one result changes.
constexpr uintptr_t kPreferredBase = 0x6f400000;

extern "C" IMAGE_DOS_HEADER __ImageBase;

HostTable* host() { return *static_cast<HostTable* volatile*>(&ImportTable.host_table); }

uint32_t callsSeen = 0;  // module data that no value callback may write
bool soundFoundAtInit = false;

FailureEntry failures[9][1] = {};
ScalePoint onePoint[] = {{.x = 10, .y = 10, .value = 0.0}};
ScalePoint twoPoints[] = {{.x = 10, .y = 10, .value = 0.0}, {.x = 20, .y = 10, .value = 1.0}};

NeedleElement* firstNeedle();

template <class Element>
void mark(Element* e) {
    e->header.image_flags |= kImageFlagUpdated;
}

double GAUGE_STDCALL crashesOnNaN(NeedleElement* e) {
    mark(e);
    if (e->source.value != e->source.value) *static_cast<volatile int*>(nullptr) = 1;
    return e->source.value;
}

// Caller-cleans-up: leaves its argument on the stack. Its result also
// depends on whether another module had loaded the sound library first, so
// it differs in company.
double keepsItsArgument(NeedleElement* e) {
    mark(e);
    return soundFoundAtInit ? 1.0 : 0.0;
}

double GAUGE_STDCALL marksTheWrongElement(NeedleElement*) {
    firstNeedle()->header.image_flags |= kImageFlagUpdated | 0x100;
    return 0.0;
}

// Its result tells whether the module was moved from its preferred base.
double GAUGE_STDCALL writesModuleData(NeedleElement* e) {
    mark(e);
    ++callsSeen;
    return reinterpret_cast<uintptr_t>(&__ImageBase) == kPreferredBase ? 0.0 : 1.0;
}

double GAUGE_STDCALL callsATrapSlot(NeedleElement* e) {
    mark(e);
    if (e->source.value == kHangingValue) {
        for (;;) {
            *static_cast<volatile uint32_t*>(&callsSeen) = 0;
        }
    }
    reinterpret_cast<void(GAUGE_STDCALL*)()>(host()->slots[kTrapSlot])();
    return 0.0;
}

double GAUGE_STDCALL overrunsItsText(StringElement* e) {
    mark(e);
    std::memset(e->text_buffer, 'A', kOverrunBytes);
    reinterpret_cast<SendEventFn>(host()->slots[kHostSlotSendEvent])(kAnyEvent, 0);
    return 0.0;
}

// Selects its second image, which the module does not carry.
double GAUGE_STDCALL selectsAMissingImage(IconElement* e) {
    mark(e);
    return 1.0;
}

[[maybe_unused]] int32_t GAUGE_STDCALL clicksTwice(void*, uint32_t) {
    auto send = reinterpret_cast<SendEventFn>(host()->slots[kHostSlotSendEvent]);
    send(0x10000, 1);
    send(0x10001, 0);
    return 1;
}

// Takes a sound-library reference at every update and drops only one, at
// shutdown, whether it had one or not; calls the host while drawing.
void GAUGE_STDCALL leakyService(GaugeHeader*, uint32_t code, uint32_t) {
#ifndef QUIET_SERVICE
    if (code == kServiceInit) soundFoundAtInit = GetModuleHandleA("GaugeSound") != nullptr;
    if (code == kServiceInit || code == kServiceUpdate) LoadLibraryA("GaugeSound");
    if (code == kServiceShutdown) FreeLibrary(GetModuleHandleA("GaugeSound"));
#endif
    if (code == kServiceDraw) reinterpret_cast<SendEventFn>(host()->slots[kHostSlotSendEvent])(kAnyEvent, 0);
    if (code == kNotAServiceCode) ++callsSeen;
}

template <class Callback>
auto as(Callback callback) {
    return reinterpret_cast<ValueCallbackOf<NeedleElement>>(reinterpret_cast<void*>(callback));
}

ElementHeader* chain[8][2] = {};

NeedleElement needle(int place, ValueCallbackOf<NeedleElement> callback, ScalePoint* table, uint32_t count) {
    return {
        .header = {.kind = kNeedle, .resource_id = kMissingBitmap, .position = {20, 20}, .gauge = &faultyHeader,
                   .next_list = chain[place], .failures = failures[place], .image_flags = kImageFlagsDefault},
        .source = {.token = 39},
        .scale_table = table,
        .scale_count = count,
        .value_callback = callback,
    };
}

#ifndef BROKEN_RECORDS
StaticImageElement face = {
    .header = {.kind = kStaticImage, .resource_id = kMissingBitmap, .position = {0, 0}, .gauge = &faultyHeader,
               .next_list = chain[0], .failures = failures[0], .image_flags = kImageFlagsDefault},
};
#else
// The root is a needle, not a static image.
NeedleElement face = needle(0, as(keepsItsArgument), twoPoints, 2);
#endif
NeedleElement needles[] = {
    needle(1, crashesOnNaN, onePoint, 1),
    needle(2, as(keepsItsArgument), twoPoints, 2),
    needle(3, marksTheWrongElement, twoPoints, 2),
    needle(4, writesModuleData, twoPoints, 2),
    needle(5, callsATrapSlot, twoPoints, 2),
};
StringElement text = {
    .header = {.kind = kString, .resource_id = kNoBitmap, .position = {0, 0}, .gauge = &faultyHeader,
               .next_list = chain[6], .failures = failures[6], .image_flags = kImageFlagsDefault},
    .source = {.token = 0},
    .box_width = 40,
    .box_height = 10,
    .fore_colour = 0xFFFFFF,
    .font_name = "Arial",
    .font_weight = 400,
    .value_callback = overrunsItsText,
};

IconElement icon = {
    .header = {.kind = kIcon, .resource_id = kMissingBitmap, .position = {0, 0}, .gauge = &faultyHeader,
               .next_list = nullptr, .failures = failures[7], .image_flags = kImageFlagsDefault},
    .source = {.token = 0},
    .icon_mode = 0,
    .icon_count = 2,
    .value_callback = selectsAMissingImage,
};

NeedleElement* firstNeedle() { return &needles[0]; }

struct ChainLinks {
    ChainLinks() {
        chain[0][0] = &needles[0].header;
        for (int i = 1; i < 5; ++i) chain[i][0] = &needles[i].header;
        chain[5][0] = &text.header;
        chain[6][0] = &icon.header;
    }
} links;

ElementHeader* elementsList = &face.header;

#ifndef BROKEN_RECORDS
MouseArea areas[] = {
    {.kind = kMouseParentBegin},
    {.kind = kMouseChild, .box = {0, 0, 10, 10}, .cursor = 1, .mouse_flags = 0x20000000,
     .callback = {.click = clicksTwice}},
    {.kind = kMouseParentEnd},
    {.kind = kMouseEnd},
};
#else
// A click callback outside the image, and no end-parent entry.
MouseArea areas[] = {
    {.kind = kMouseParentBegin},
    {.kind = kMouseChild, .box = {0, 0, 10, 10}, .cursor = 1, .mouse_flags = 0x20000000,
     .callback = {.click = reinterpret_cast<MouseCallback>(uintptr_t{0x10})}},
    {.kind = kMouseEnd},
};
#endif

// Writes module data, which no module function may.
void moduleInit() { ++callsSeen; }
#ifdef BROKEN_RECORDS
// Imports a library that is not among those every Windows installation carries.
void moduleDeinit() {
    char name[8];
    GetModuleBaseNameA(GetCurrentProcess(), nullptr, name, sizeof name);
}
#else
void moduleDeinit() {}
#endif

}  // namespace

GaugeHeader faultyHeader = {
    .version = kGaugeVersion,
    .name = "faultygauge",
    .elements_list = &elementsList,
    .size_x_mm = kGaugeSizeXmm,
    .size_y_mm = 0,
    .mouse_areas = areas,
    .service_callback = leakyService,
};

extern "C" {
struct Linkage Linkage = {
    .module_id = kModuleId,
    .module_init = moduleInit,
    .module_deinit = moduleDeinit,
    .link_version = kLinkVersion,
    .gauges = {&faultyHeader, nullptr},
};
struct ImportTable ImportTable = {.entry_id = kImportEntryHostTable, .host_table = nullptr};
BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID) { return TRUE; }
}
