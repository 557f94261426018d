// A module that breaks the interface in the ways `validate` must catch, one
// fault per element or callback, so that each check is seen to fail while
// the bench itself survives the crash and the trap call among them.
#include <windows.h>

#include <cstring>

#include "records.h"

extern "C" ImportTable ImportTable;
extern GaugeHeader faultyHeader;

namespace {

constexpr uint32_t kMissingBitmap = 256;  // the module carries no bitmap at all
constexpr uint32_t kTrapSlot = 5;
constexpr size_t kOverrunBytes = 260;  // past the end of a 256-byte host buffer
constexpr uint32_t kNotAServiceCode = 7;

HostTable* host() { return *static_cast<HostTable* volatile*>(&ImportTable.host_table); }

uint32_t callsSeen = 0;  // module data that no value callback may write

FailureEntry failures[8][1] = {};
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

// Caller-cleans-up: leaves its argument on the stack.
double keepsItsArgument(NeedleElement* e) {
    mark(e);
    return 0.0;
}

double GAUGE_STDCALL marksTheWrongElement(NeedleElement*) {
    firstNeedle()->header.image_flags |= kImageFlagUpdated | 0x100;
    return 0.0;
}

double GAUGE_STDCALL writesModuleData(NeedleElement* e) {
    mark(e);
    ++callsSeen;
    return 0.0;
}

double GAUGE_STDCALL callsATrapSlot(NeedleElement* e) {
    mark(e);
    reinterpret_cast<void(GAUGE_STDCALL*)()>(host()->slots[kTrapSlot])();
    return 0.0;
}

double GAUGE_STDCALL overrunsItsText(StringElement* e) {
    mark(e);
    std::memset(e->text_buffer, 'A', kOverrunBytes);
    return 0.0;
}

int32_t GAUGE_STDCALL clicksTwice(void*, uint32_t) {
    auto send = reinterpret_cast<SendEventFn>(host()->slots[kHostSlotSendEvent]);
    send(0x10000, 1);
    send(0x10001, 0);
    return 1;
}

// Takes a sound-library reference at every update and never drops one.
void GAUGE_STDCALL leakyService(GaugeHeader*, uint32_t code, uint32_t) {
    if (code == kServiceInit || code == kServiceUpdate) LoadLibraryA("GaugeSound");
    if (code == kNotAServiceCode) ++callsSeen;
}

template <class Callback>
auto as(Callback callback) {
    return reinterpret_cast<ValueCallbackOf<NeedleElement>>(reinterpret_cast<void*>(callback));
}

ElementHeader* chain[7][2] = {};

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

StaticImageElement face = {
    .header = {.kind = kStaticImage, .resource_id = kMissingBitmap, .position = {0, 0}, .gauge = &faultyHeader,
               .next_list = chain[0], .failures = failures[0], .image_flags = kImageFlagsDefault},
};
NeedleElement needles[] = {
    needle(1, crashesOnNaN, onePoint, 1),
    needle(2, as(keepsItsArgument), twoPoints, 2),
    needle(3, marksTheWrongElement, twoPoints, 2),
    needle(4, writesModuleData, twoPoints, 2),
    needle(5, callsATrapSlot, twoPoints, 2),
};
StringElement text = {
    .header = {.kind = kString, .resource_id = kNoBitmap, .position = {0, 0}, .gauge = &faultyHeader,
               .next_list = nullptr, .failures = failures[6], .image_flags = kImageFlagsDefault},
    .source = {.token = 0},
    .box_width = 40,
    .box_height = 10,
    .fore_colour = 0xFFFFFF,
    .font_name = "Arial",
    .font_weight = 400,
    .value_callback = overrunsItsText,
};

NeedleElement* firstNeedle() { return &needles[0]; }

struct ChainLinks {
    ChainLinks() {
        chain[0][0] = &needles[0].header;
        for (int i = 1; i < 5; ++i) chain[i][0] = &needles[i].header;
        chain[5][0] = &text.header;
    }
} links;

ElementHeader* elementsList = &face.header;

MouseArea areas[] = {
    {.kind = kMouseParentBegin},
    {.kind = kMouseChild, .box = {0, 0, 10, 10}, .cursor = 1, .mouse_flags = 0x20000000,
     .callback = {.click = clicksTwice}},
    {.kind = kMouseParentEnd},
    {.kind = kMouseEnd},
};

void moduleInit() {}
void moduleDeinit() {}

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
