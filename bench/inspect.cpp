// inspect MODULE.gau [--json]
//
// What the host will see of a module: exports and imports, Linkage and the
// gauge header, the element chain with each element's bitmaps, position,
// pivot, sources, scale table, scales, flags and callbacks, the gauge-level
// tokens (learned by recording the refreshVar calls of one update) and the
// mouse areas with the event each sends (learned by calling it against the
// recording host). Records are read before anything is called.
#include <cstdio>
#include <cstring>
#include <map>

#include "bitmap.h"
#include "call.h"
#include "commands.h"
#include "conventions.h"
#include "fakehost.h"
#include "inspect_json.h"
#include "module.h"
#include "pe.h"
#include "validate_drive.h"
#include "validate_guard.h"
#include "soundstandin.h"

namespace {

struct BitmapInfo {
    NeededBitmap need;
    Bitmap8 bitmap;  // pixels dropped
};

struct NamedValue {
    const char* name;
    double value;
};

// record points into the loaded module rather than to a copy, so an ElementInfo is usable only
// until the module is unloaded.
struct ElementInfo {
    ElementHeader* record;
    uint32_t rva;
    std::vector<BitmapInfo> bitmaps;
    std::vector<ElementSource> sources;
    std::vector<ElementCallback> callbacks;
    std::vector<NamedValue> scales;
};

// An empty fault means that the click handler returned. After a fault, calls still holds what was
// recorded up to that point and result is 0.
struct ClickInfo {
    std::vector<HostCall> calls;
    int32_t result = 0;
    std::string fault;
};

// Filled in two steps, readRecords and then observeCalls, and after that only read by one of the
// two printers. The element and mouse-area pointers lead into the loaded module, so the module
// must outlive the printing.
struct InspectModel {
    GaugeModule module;
    uint64_t fileBytes = 0;
    ExportDirectory exports;
    std::map<std::string, std::vector<std::string>> imports;  // by library, in import order
    // The map sorts libraries by name, so the order in which they were first met is kept here and
    // drives both printers.
    std::vector<std::string> importOrder;
    std::vector<ElementInfo> elements;
    std::vector<MouseArea*> areas;
    std::vector<uint32_t> levelTokens;
    std::string levelFault;
    // Holds an entry for each area of kind kMouseChild and for no other; the printers look entries
    // up with at(), which throws if one is missing.
    std::map<size_t, ClickInfo> clicks;  // by mouse-area index
};

// The offset from the module's load address: with the handle at 0x10000000, a pointer to
// 0x10003020 gives 0x3020. Null gives 0 instead of a wrapped difference, so callers that must tell
// null from the image's start test for it first.
uint32_t rvaOf(const GaugeModule& m, const void* p) {
    return p == nullptr ? 0 : word(p) - word(m.handle);
}

std::string hex(uint32_t v) {
    char t[16];
    std::snprintf(t, sizeof t, "0x%x", v);
    return t;
}

// Gives "null", an offset such as "+0x3020" for an address in the module, or the absolute address
// with a note when it lies elsewhere, where an offset would mean nothing.
std::string where(const GaugeModule& m, const void* p) {
    if (p == nullptr) return "null";
    if (!imageContains(m.handle, p)) return hex(word(p)) + " (outside the image)";
    return "+" + hex(rvaOf(m, p));
}

// Fifteen significant digits keep a decimal constant readable: 0.1 prints as 0.1, where seventeen
// digits would give 0.10000000000000001.
std::string number(double v) {
    char t[32];
    std::snprintf(t, sizeof t, "%.15g", v);
    return t;
}

// The kind decides which larger record the header belongs to, so each cast is made only under its
// own case. An empty result makes both printers leave the scales out.
std::vector<NamedValue> scalesOf(ElementHeader* e) {
    switch (e->kind) {
    case kSlider:
        return {{"y_scale", reinterpret_cast<SliderElement*>(e)->y_scale}};
    case kMovingImage: {
        auto* m = reinterpret_cast<MovingImageElement*>(e);
        return {{"x_start", m->x_start}, {"x_end", m->x_end}};
    }
    case kSprite: {
        auto* s = reinterpret_cast<SpriteElement*>(e);
        return {{"x_scale", s->x_scale}, {"y_scale", s->y_scale}, {"angle_scale", s->angle_scale},
                {"image_scale_x", s->image_scale_x}, {"image_scale_y", s->image_scale_y}};
    }
    default:
        return {};
    }
}

// Returns 0 when the attributes cannot be read. The high half is widened before the shift, so a
// high part of 1 and a low part of 0 give 4294967296.
uint64_t fileSize(const std::string& path) {
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExA(toWindowsPath(path).c_str(), GetFileExInfoStandard, &data)) return 0;
    return (static_cast<uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

// Follows pointers found in the module, so runInspect calls it under guarded. It must come before
// observeCalls, which walks the areas collected here.
void readRecords(InspectModel& model) {
    GaugeModule& m = model.module;
    model.fileBytes = fileSize(m.path);
    model.exports = exportsOf(m.handle);
    for (const std::string& entry : importedFunctions(m.handle)) {
        // An entry such as "KERNEL32.dll!Sleep" splits into library and function. Without a '!',
        // find returns npos and bang + 1 wraps to 0, so the whole entry serves as both.
        size_t bang = entry.find('!');
        std::string dll = entry.substr(0, bang);
        // The test has to precede the next line, whose operator[] creates the library's entry; the
        // other way round, importOrder would stay empty.
        if (!model.imports.count(dll)) model.importOrder.push_back(dll);
        model.imports[dll].push_back(entry.substr(bang + 1));
    }
    for (ElementHeader* e : elementChain(m.gauge)) {
        ElementInfo info = {e, rvaOf(m, e), {}, sourcesOf(e), valueCallbacksOf(e), scalesOf(e)};
        for (const NeededBitmap& need : bitmapsNeeded(e)) {
            Bitmap8 b = readBitmap(m.handle, need.id);
            // The reports use only the bitmap's measurements and format, so the bulky data is
            // dropped before the copy goes into the model.
            b.pixels.clear();
            b.palette.clear();
            info.bitmaps.push_back({need, b});
        }
        model.elements.push_back(info);
    }
    model.areas = mouseAreas(m.gauge);
}

// Initialises the gauge and runs one update and every click against the
// recording host, with no sound library to find.
void observeCalls(InspectModel& model) {
    GaugeModule& m = model.module;
    HostTable table = escapingHostTable();
    // The recording table goes in before the service callback or a click handler is called below,
    // so that their host calls are recorded.
    installHostTable(m, &table);
    offerSound(SoundOffer::Absent);
    auto service = codeAddress(m.gauge->service_callback);
    std::string fault;
    fakeHost().calls.clear();
    // Init and update share one guard: a fault in init also skips the update, and either one
    // leaves its text in levelFault.
    bool ran = guarded(
        [&] {
            callChecked(service, {word(m.gauge), kServiceInit, 0}, false);
            // Drops whatever init called, so that the tokens read below come from the update
            // alone.
            fakeHost().calls.clear();
            callChecked(service, {word(m.gauge), kServiceUpdate, 0}, false);
        },
        &fault);
    if (!ran) model.levelFault = fault;
    // Must be read before the loop below, which clears the recorded calls for every click.
    model.levelTokens = tokensRefreshed();
    for (size_t i = 0; i < model.areas.size(); ++i) {
        const MouseArea& a = *model.areas[i];
        // Only these areas carry a click handler in the callback field; for a tooltip the same
        // field is read as text.
        if (a.kind != kMouseChild) continue;
        ClickInfo click;
        fakeHost().calls.clear();
        // Clicks the middle of the box, with integer halves: a box at (10, 20) of 30 x 41 is
        // clicked at (25, 40).
        POINT point = {a.box.x + a.box.width / 2, a.box.y + a.box.height / 2};
        CallOutcome out = {};
        // Each click has its own guard, so a faulting handler is noted in its ClickInfo and the
        // remaining areas are still tried.
        if (!guarded([&] { out = callChecked(codeAddress(a.callback.click), {word(&point), a.mouse_flags}, false); },
                     &click.fault)) {
            out.eax = 0;
        }
        click.result = static_cast<int32_t>(out.eax);
        // Copied now, since the next click clears the host's list.
        click.calls = fakeHost().calls;
        model.clicks[i] = click;
    }
    // Shutdown is sent even if init, update or a click faulted. Its own fault text is not
    // reported; levelFault was copied earlier and is not touched by it.
    guarded([&] { callChecked(service, {word(m.gauge), kServiceShutdown, 0}, false); }, &fault);
}

// Shared by both printers. A kind outside the list gives "unknown"; the JSON form adds the number
// as kind_id.
const char* areaKindName(uint32_t kind) {
    switch (kind) {
    case kMouseEnd: return "end";
    case kMouseParentBegin: return "begin parent";
    case kMouseChild: return "click area";
    case kMouseParentEnd: return "end parent";
    case kMouseTooltip: return "tooltip";
    default: return "unknown";
    }
}

// The tests go from worst to best: not found, then found with a problem, and only then the
// measurements. A usable bitmap reads like "64 x 32, 8-bit, 256 colours" after its role and id,
// with a note on the language added if needed.
std::string bitmapText(const BitmapInfo& b) {
    std::string text = std::string(b.need.role) + " " + std::to_string(b.need.id) + ": ";
    if (!b.bitmap.found) return text + (b.need.required ? "MISSING" : "absent (shown only for values that select it)");
    if (!b.bitmap.problem.empty()) return text + "UNUSABLE, " + b.bitmap.problem;
    text += std::to_string(b.bitmap.width) + " x " + std::to_string(b.bitmap.rows()) + ", ";
    if (b.bitmap.isStandard8Bit()) {
        text += "8-bit, 256 colours";
    } else {
        text += std::to_string(b.bitmap.bitCount) + " bpp, NOT an uncompressed bottom-up 8-bit bitmap with 256 colours";
    }
    if (!b.bitmap.englishUs) text += ", not under language 1033";
    return text;
}

// Puts the same position field into words that suit the kind. offset appears only for needles and
// sprites; the JSON form gives both points for every element.
std::string placeText(const ElementHeader* e) {
    auto pair = [](const Point& p) { return "(" + std::to_string(p.x) + ", " + std::to_string(p.y) + ")"; };
    switch (e->kind) {
    case kNeedle: return "pivot " + pair(e->position) + " on the gauge, " + pair(e->offset) + " in the needle";
    case kSprite: return "mask at " + pair(e->position) + ", centred and turning on " + pair(e->offset);
    case kMovingImage: return "window at " + pair(e->position);
    case kString: return "box at " + pair(e->position);
    default: return "at " + pair(e->position);
    }
}

// ------------------------------------------------------------------ text

void printText(const InspectModel& model) {
    const GaugeModule& m = model.module;
    const GaugeHeader& h = *m.gauge;
    std::printf("%s.gau  %llu bytes\n", m.name.c_str(), static_cast<unsigned long long>(model.fileBytes));
    std::printf("exports      library name \"%s\"", model.exports.libraryName.c_str());
    for (const ExportedName& e : model.exports.names) {
        std::printf(", %s @%u +0x%x%s", e.name.c_str(), e.ordinal, e.rva, e.pointsIntoCode ? " (code)" : "");
    }
    std::printf("\n");
    for (const std::string& dll : model.importOrder) {
        std::string names;
        for (const std::string& fn : model.imports.at(dll)) names += (names.empty() ? "" : " ") + fn;
        std::printf("imports      %s: %s\n", dll.c_str(), names.c_str());
    }
    const Linkage& l = *m.linkage;
    std::printf("Linkage      module_id 0x%x, link_version 0x%x, module_init %s, module_deinit %s\n", l.module_id,
                l.link_version, where(m, codeAddress(l.module_init)).c_str(), where(m, codeAddress(l.module_deinit)).c_str());
    std::printf("header       version %u, name \"%s\", size %u x %u mm, service_callback %s\n", h.version, h.name,
                h.size_x_mm, h.size_y_mm, where(m, codeAddress(h.service_callback)).c_str());
    std::string tokens;
    // Each token brings its own leading space, so tokens 5 and 7 print as "tokens in order: 5 7",
    // and an empty list leaves the line without that part.
    for (uint32_t t : model.levelTokens) tokens += " " + std::to_string(t);
    std::printf("gauge-level  %zu record(s) refreshed per update%s%s\n", model.levelTokens.size(),
                tokens.empty() ? "" : ", tokens in order:", tokens.c_str());
    if (!model.levelFault.empty()) std::printf("             the update %s\n", model.levelFault.c_str());

    std::printf("\nelements (%zu, root first; each drawn over those before it)\n", model.elements.size());
    for (size_t i = 0; i < model.elements.size(); ++i) {
        const ElementInfo& info = model.elements[i];
        const ElementHeader* e = info.record;
        std::printf("  %zu  %-12s +0x%x  %s  image_flags 0x%x\n", i, elementKindName(e->kind), info.rva,
                    placeText(e).c_str(), e->image_flags);
        for (const BitmapInfo& b : info.bitmaps) std::printf("       %s\n", bitmapText(b).c_str());
        for (const ElementSource& s : info.sources) std::printf("       %s token %u\n", s.field, s.record->token);
        if (e->kind == kNeedle) {
            auto* n = reinterpret_cast<const NeedleElement*>(e);
            std::printf("       scale table %s, %u points:", where(m, n->scale_table).c_str(), n->scale_count);
            // The points are followed only if the table starts inside the image and has at most 64
            // of them, which stops a wild count from running the loop through memory. The address
            // and count are printed either way, so a count of 65 shows with no points after it.
            bool readable = imageContains(m.handle, n->scale_table) && n->scale_count <= 64;
            for (uint32_t k = 0; readable && k < n->scale_count; ++k) {
                const ScalePoint& p = n->scale_table[k];
                // The comma goes before each point but the first, giving for example " (1, 2) 0.5,
                // (3, 4) 1".
                std::printf("%s (%d, %d) %s", k ? "," : "", p.x, p.y, number(p.value).c_str());
            }
            std::printf("\n");
        }
        if (e->kind == kString) {
            auto* s = reinterpret_cast<const StringElement*>(e);
            // The precision in %.32s caps how much of the font name is read, so the name need not
            // end in a zero byte within those 32.
            std::printf("       box %d x %d, \"%.32s\" weight %d charset %u, colour 0x%06x on 0x%06x, highlight 0x%06x, "
                        "text_flags 0x%x\n",
                        s->box_width, s->box_height, s->font_name, s->font_weight, s->font_charset, s->fore_colour,
                        s->back_colour, s->highlight_colour, s->text_flags);
        }
        if (e->kind == kIcon) {
            auto* icon = reinterpret_cast<const IconElement*>(e);
            std::printf("       icon_mode %u, icon_count %u\n", icon->icon_mode, icon->icon_count);
        }
        if (!info.scales.empty()) {
            std::string text;
            // Joins the pairs on one line, for example "x_start 0, x_end 120".
            for (const NamedValue& v : info.scales) text += std::string(text.empty() ? "" : ", ") + v.name + " " + number(v.value);
            std::printf("       %s\n", text.c_str());
        }
        for (const ElementCallback& c : info.callbacks) {
            std::printf("       %s %s\n", c.field, where(m, codeAddress(c.callback)).c_str());
        }
    }

    std::printf("\nmouse areas (%zu)\n", model.areas.size());
    for (size_t i = 0; i < model.areas.size(); ++i) {
        const MouseArea& a = *model.areas[i];
        std::printf("  %zu  %s", i, areaKindName(a.kind));
        if (a.kind == kMouseChild) {
            std::printf("   box (%d, %d, %d, %d)  cursor %d  mouse_flags 0x%08x  callback %s\n", a.box.x, a.box.y,
                        a.box.width, a.box.height, a.cursor, a.mouse_flags, where(m, codeAddress(a.callback.click)).c_str());
            // Safe to look up with at() only because the kind test above matches the one in
            // observeCalls; change the two together.
            const ClickInfo& click = model.clicks.at(i);
            for (const HostCall& call : click.calls) {
                // Any recorded slot other than the event one is shown as refreshVar, so recording
                // a further host function needs a branch here.
                if (call.slot == kHostSlotSendEvent) {
                    std::printf("                   sends event 0x%x (%u), parameter %u\n", call.event, call.event,
                                call.parameter);
                } else {
                    std::printf("                   calls refreshVar (token %u)\n", call.token);
                }
            }
            // Printed only for a handler that returned without calling the host. After a fault,
            // the calls made before it are listed first and the fault follows.
            if (click.calls.empty() && click.fault.empty()) std::printf("                   sends nothing\n");
            if (!click.fault.empty()) std::printf("                   %s\n", click.fault.c_str());
            if (click.result != 0) std::printf("                   returns %d\n", click.result);
        } else if (a.kind == kMouseTooltip) {
            // The tooltip pointer is read as text only if it lies inside the image; otherwise a
            // question mark stands in for it.
            bool text = imageContains(m.handle, a.callback.tooltip);
            std::printf("      \"%s\"  argument block %s\n", text ? a.callback.tooltip : "?", where(m, a.arg).c_str());
        } else {
            std::printf("\n");
        }
    }
}

// ------------------------------------------------------------------ JSON

void jsonPoint(JsonWriter& w, const char* key, const Point& p) {
    // Writes a point as a two-number array with x first, so (12, 30) becomes 12 followed by 30
    // under the key.
    jsonKey(w, key);
    jsonOpen(w, '[', true);
    jsonInteger(w, p.x);
    jsonInteger(w, p.y);
    jsonClose(w, ']');
}

// Integer fields widen to long long here, which keeps unsigned 32-bit values positive: 0xFFFFFFFF
// is written as 4294967295, not -1.
void jsonField(JsonWriter& w, const char* key, long long v) {
    jsonKey(w, key);
    jsonInteger(w, v);
}

// String literals and char pointers land in this overload too, since a pointer does not convert to
// an integer. The pointer must not be null, as a std::string is built from it.
void jsonField(JsonWriter& w, const char* key, const std::string& v) {
    jsonKey(w, key);
    jsonString(w, v);
}

// Null and an address outside the image both become JSON null, because neither has an offset in
// the module. The text form, through where(), tells the two apart.
void jsonAddress(JsonWriter& w, const char* key, const GaugeModule& m, const void* p) {
    jsonKey(w, key);
    if (p == nullptr || !imageContains(m.handle, p)) {
        jsonNull(w);
    } else {
        jsonInteger(w, rvaOf(m, p));
    }
}

// Writes the keys shared by all kinds first, then those of the element's own kind. A reader of the
// JSON must therefore expect scale_table, scales, text and the icon keys to be missing on other
// kinds.
void jsonElement(JsonWriter& w, const GaugeModule& m, size_t index, const ElementInfo& info) {
    const ElementHeader* e = info.record;
    jsonOpen(w, '{');
    jsonField(w, "index", static_cast<long long>(index));
    jsonField(w, "kind", elementKindName(e->kind));
    jsonField(w, "kind_id", e->kind);
    jsonField(w, "rva", info.rva);
    jsonField(w, "resource_id", e->resource_id);
    jsonPoint(w, "position", e->position);
    jsonPoint(w, "offset", e->offset);
    jsonField(w, "image_flags", e->image_flags);
    jsonKey(w, "bitmaps");
    jsonOpen(w, '[');
    for (const BitmapInfo& b : info.bitmaps) {
        jsonOpen(w, '{');
        jsonField(w, "id", b.need.id);
        jsonField(w, "role", b.need.role);
        jsonKey(w, "required");
        jsonBool(w, b.need.required);
        jsonKey(w, "present");
        jsonBool(w, b.bitmap.found);
        // Measurements exist only for a bitmap that was found, so a missing one ends after
        // "present".
        if (b.bitmap.found) {
            jsonField(w, "width", b.bitmap.width);
            jsonField(w, "height", b.bitmap.rows());
            jsonField(w, "bits_per_pixel", b.bitmap.bitCount);
            jsonKey(w, "standard_format");
            jsonBool(w, b.bitmap.isStandard8Bit());
            jsonKey(w, "language_1033");
            jsonBool(w, b.bitmap.englishUs);
            jsonField(w, "bytes", b.bitmap.dataBytes);
        }
        jsonClose(w, '}');
    }
    jsonClose(w, ']');
    jsonKey(w, "sources");
    jsonOpen(w, '[');
    for (const ElementSource& s : info.sources) {
        jsonOpen(w, '{');
        jsonField(w, "field", s.field);
        jsonField(w, "token", s.record->token);
        jsonClose(w, '}');
    }
    jsonClose(w, ']');
    jsonKey(w, "callbacks");
    jsonOpen(w, '[');
    for (const ElementCallback& c : info.callbacks) {
        jsonOpen(w, '{');
        jsonField(w, "field", c.field);
        jsonAddress(w, "rva", m, codeAddress(c.callback));
        jsonClose(w, '}');
    }
    jsonClose(w, ']');
    if (e->kind == kNeedle) {
        auto* n = reinterpret_cast<const NeedleElement*>(e);
        jsonField(w, "scale_count", n->scale_count);
        jsonKey(w, "scale_table");
        jsonOpen(w, '[');
        // The same limits as in printText. If they fail, scale_table is still written but empty,
        // and scale_count shows that points were left out.
        bool readable = imageContains(m.handle, n->scale_table) && n->scale_count <= 64;
        for (uint32_t k = 0; readable && k < n->scale_count; ++k) {
            jsonOpen(w, '{');
            jsonField(w, "x", n->scale_table[k].x);
            jsonField(w, "y", n->scale_table[k].y);
            jsonKey(w, "value");
            jsonNumber(w, n->scale_table[k].value);
            jsonClose(w, '}');
        }
        jsonClose(w, ']');
    }
    if (!info.scales.empty()) {
        jsonKey(w, "scales");
        jsonOpen(w, '{');
        for (const NamedValue& v : info.scales) {
            jsonKey(w, v.name);
            jsonNumber(w, v.value);
        }
        jsonClose(w, '}');
    }
    if (e->kind == kString) {
        auto* s = reinterpret_cast<const StringElement*>(e);
        jsonKey(w, "text");
        jsonOpen(w, '{');
        jsonField(w, "box_width", s->box_width);
        jsonField(w, "box_height", s->box_height);
        jsonField(w, "fore_colour", s->fore_colour);
        jsonField(w, "back_colour", s->back_colour);
        jsonField(w, "highlight_colour", s->highlight_colour);
        // The length is bounded by the field's size, so a name that fills all kFontNameBytes
        // without a terminating zero is still taken correctly.
        jsonField(w, "font_name", std::string(s->font_name, strnlen(s->font_name, kFontNameBytes)));
        jsonField(w, "font_weight", s->font_weight);
        jsonField(w, "font_charset", s->font_charset);
        jsonField(w, "text_flags", s->text_flags);
        jsonClose(w, '}');
    }
    if (e->kind == kIcon) {
        auto* icon = reinterpret_cast<const IconElement*>(e);
        jsonField(w, "icon_mode", icon->icon_mode);
        jsonField(w, "icon_count", icon->icon_count);
    }
    jsonClose(w, '}');
}

// Builds the whole document in the writer and prints it once at the end. Every jsonOpen needs its
// jsonClose in reverse order, with a key before each value inside an object.
void printJson(const InspectModel& model) {
    const GaugeModule& m = model.module;
    const GaugeHeader& h = *m.gauge;
    JsonWriter w;
    jsonOpen(w, '{');
    jsonField(w, "module", m.name);
    jsonField(w, "file_bytes", static_cast<long long>(model.fileBytes));
    jsonKey(w, "exports");
    jsonOpen(w, '{');
    jsonField(w, "library_name", model.exports.libraryName);
    jsonKey(w, "names");
    jsonOpen(w, '[');
    for (const ExportedName& e : model.exports.names) {
        jsonOpen(w, '{');
        jsonField(w, "name", e.name);
        jsonField(w, "ordinal", e.ordinal);
        jsonField(w, "rva", e.rva);
        jsonKey(w, "code");
        jsonBool(w, e.pointsIntoCode);
        jsonClose(w, '}');
    }
    jsonClose(w, ']');
    jsonClose(w, '}');
    jsonKey(w, "imports");
    jsonOpen(w, '{');
    // Walks importOrder instead of the map, so the keys keep the order of the module's imports
    // rather than the alphabet's.
    for (const std::string& dll : model.importOrder) {
        jsonKey(w, dll);
        jsonOpen(w, '[');
        for (const std::string& fn : model.imports.at(dll)) jsonString(w, fn);
        jsonClose(w, ']');
    }
    jsonClose(w, '}');
    jsonKey(w, "linkage");
    jsonOpen(w, '{');
    jsonField(w, "module_id", m.linkage->module_id);
    jsonField(w, "link_version", m.linkage->link_version);
    jsonAddress(w, "module_init", m, codeAddress(m.linkage->module_init));
    jsonAddress(w, "module_deinit", m, codeAddress(m.linkage->module_deinit));
    jsonClose(w, '}');
    jsonKey(w, "header");
    jsonOpen(w, '{');
    jsonField(w, "version", h.version);
    jsonField(w, "name", h.name);
    jsonField(w, "size_x_mm", h.size_x_mm);
    jsonField(w, "size_y_mm", h.size_y_mm);
    jsonAddress(w, "service_callback", m, codeAddress(h.service_callback));
    jsonClose(w, '}');
    jsonKey(w, "gauge_level_tokens");
    jsonOpen(w, '[', true);
    for (uint32_t t : model.levelTokens) jsonInteger(w, t);
    jsonClose(w, ']');
    jsonKey(w, "elements");
    jsonOpen(w, '[');
    for (size_t i = 0; i < model.elements.size(); ++i) jsonElement(w, m, i, model.elements[i]);
    jsonClose(w, ']');
    jsonKey(w, "mouse_areas");
    jsonOpen(w, '[');
    for (size_t i = 0; i < model.areas.size(); ++i) {
        const MouseArea& a = *model.areas[i];
        jsonOpen(w, '{');
        jsonField(w, "index", static_cast<long long>(i));
        jsonField(w, "kind", areaKindName(a.kind));
        jsonField(w, "kind_id", a.kind);
        jsonKey(w, "box");
        jsonOpen(w, '[', true);
        for (int32_t v : {a.box.x, a.box.y, a.box.width, a.box.height}) jsonInteger(w, v);
        jsonClose(w, ']');
        jsonField(w, "cursor", a.cursor);
        jsonField(w, "mouse_flags", a.mouse_flags);
        // The key is left out when the pointer lies outside the image, where the text form prints
        // a question mark.
        if (a.kind == kMouseTooltip && imageContains(m.handle, a.callback.tooltip)) {
            jsonField(w, "tooltip", a.callback.tooltip);
        }
        if (a.kind == kMouseChild) {
            const ClickInfo& click = model.clicks.at(i);
            jsonAddress(w, "callback", m, codeAddress(a.callback.click));
            jsonKey(w, "events");
            jsonOpen(w, '[');
            for (const HostCall& call : click.calls) {
                // Only sent events belong in this array; a handler that called nothing but
                // refreshVar gets an empty one.
                if (call.slot != kHostSlotSendEvent) continue;
                jsonOpen(w, '{');
                jsonField(w, "event", call.event);
                jsonField(w, "parameter", call.parameter);
                jsonClose(w, '}');
            }
            jsonClose(w, ']');
            jsonField(w, "result", click.result);
            if (!click.fault.empty()) jsonField(w, "fault", click.fault);
        }
        jsonClose(w, '}');
    }
    jsonClose(w, ']');
    jsonClose(w, '}');
    std::printf("%s\n", w.out.c_str());
}

}  // namespace

// Returns 2 for bad arguments, 1 if the module cannot be loaded or its records cannot be read, and
// 0 otherwise. A fault in the module's own callbacks still gives 0, because it is part of the
// report.
int runInspect(int argc, char** argv) {
    std::string path;
    bool json = false;
    for (int i = 0; i < argc; ++i) {
        if (std::strcmp(argv[i], "--json") == 0) {
            // The flag may stand before or after the path. Another argument starting with a dash,
            // or a second path, ends in the usage message.
            json = true;
        } else if (argv[i][0] != '-' && path.empty()) {
            path = argv[i];
        } else {
            std::fprintf(stderr, "usage: gaugebench inspect MODULE.gau [--json]\n");
            return 2;
        }
    }
    // Also catches an empty argument, which passes the dash test above but leaves path empty.
    if (path.empty()) {
        std::fprintf(stderr, "usage: gaugebench inspect MODULE.gau [--json]\n");
        return 2;
    }
    InspectModel model;
    std::string error;
    if (!loadGaugeModule(absoluteModulePath(path), &model.module, &error)) {
        std::fprintf(stderr, "inspect: %s\n", error.c_str());
        return 1;
    }
    resetFakeHost(model.module.name.c_str());
    std::string fault;
    // A bad pointer in the module's records ends here with a message, before any callback has been
    // called by observeCalls.
    if (!guarded([&] { readRecords(model); }, &fault)) {
        std::fprintf(stderr, "inspect: reading the records of %s %s\n", path.c_str(), fault.c_str());
        return 1;
    }
    std::string soundError;
    useSoundDir(defaultSoundDir(), &soundError);  // only its empty folder is used
    observeCalls(model);
    if (json) {
        printJson(model);
    } else {
        printText(model);
    }
    // Comes after printing, because the printers still read the header, elements and mouse areas
    // from the module's memory.
    unloadGaugeModule(&model.module);
    return 0;
}
