// inspect's text form: what the host will see, one line per record.
#include <cstdio>

#include "driver.h"
#include "commands/inspect/model.h"
#include "core/output.h"
#include "records.h"

namespace {

// Three forms that can't be mixed up: the word null, an absolute address marked as outside, and an
// RVA led by a plus sign. Inside leaves the switch so that the function ends in a return.
std::string where(const Address& a) {
    switch (a.where) {
    case Address::Where::Null: return "null";
    case Address::Where::Outside: return hexText(a.value) + " (outside the image)";
    case Address::Where::Inside: break;
    }
    return "+" + hexText(a.value);
}

std::string number(double v) { return formatNumber(v, 15); }

std::string pair(const XY& p) { return "(" + std::to_string(p.x) + ", " + std::to_string(p.y) + ")"; }

// Position and offset mean different things by kind: for a needle they are the same pivot seen on
// the gauge and in the needle's own bitmap. Only needles and sprites show the offset here; the
// JSON gives it for each element.
std::string placeText(const ElementEntry& e) {
    switch (e.kindId) {
    case kNeedle: return "pivot " + pair(e.position) + " on the gauge, " + pair(e.offset) + " in the needle";
    case kSprite: return "mask at " + pair(e.position) + ", centred and turning on " + pair(e.offset);
    case kMovingImage: return "window at " + pair(e.position);
    case kString: return "box at " + pair(e.position);
    default: return "at " + pair(e.position);
    }
}

// The order of the tests matters: an absent bitmap has no size to print, and one with a problem is
// reported by that problem alone, before any width or depth is shown.
std::string bitmapText(const BitmapEntry& b) {
    std::string text = b.role + " " + std::to_string(b.id) + ": ";
    // An optional bitmap may be absent without harm until a value selects it, so only a required
    // one is called MISSING.
    if (!b.present) return text + (b.required ? "MISSING" : "absent (shown only for values that select it)");
    if (!b.problem.empty()) return text + "UNUSABLE, " + b.problem;
    text += std::to_string(b.width) + " x " + std::to_string(b.height) + ", ";
    if (b.standard) {
        text += "8-bit, 256 colours";
    } else {
        text += std::to_string(b.bitsPerPixel) + " bpp, NOT an uncompressed bottom-up 8-bit bitmap with 256 colours";
    }
    if (!b.english) text += ", not under language 1033";
    return text;
}

void printModule(const InspectModel& m) {
    std::printf("%s.gau  %llu bytes\n", m.module.c_str(), static_cast<unsigned long long>(m.fileBytes));
    std::printf("version      %s\n", m.fileVersion ? m.fileVersion->c_str() : "none (no version resource)");
    std::printf("exports      library name \"%s\"", m.libraryName.c_str());
    for (const ExportEntry& e : m.exports) {
        // Each export starts with its own comma and goes on the line begun above, so the newline
        // comes only after the loop.
        std::printf(", %s @%u +0x%x%s", e.name.c_str(), e.ordinal, e.rva, e.code ? " (code)" : "");
    }
    std::printf("\n");
    for (const ImportedLibrary& library : m.imports) {
        std::string names;
        // The separator goes in only once there is a name before it, so "A" and "B" give "A B"
        // with no space in front.
        for (const std::string& fn : library.functions) names += (names.empty() ? "" : " ") + fn;
        std::printf("imports      %s: %s\n", library.name.c_str(), names.c_str());
    }
    std::printf("Linkage      module_id 0x%x, link_version 0x%x, module_init %s, module_deinit %s\n", m.moduleId,
                m.linkVersion, where(m.moduleInit).c_str(), where(m.moduleDeinit).c_str());
    // Passing a null pointer to %s is undefined, so the text is supplied here. The pointer borrows
    // from the model, which outlives the call.
    const char* name = m.headerName ? m.headerName->c_str() : "(null)";  // as printf shows a null name
    std::printf("header       version %u, name \"%s\", size %u x %u mm, service_callback %s\n", m.headerVersion, name,
                m.sizeXmm, m.sizeYmm, where(m.serviceCallback).c_str());
    std::string tokens;
    // Each token brings its own leading space, so 5 and 12 print as "tokens in order: 5 12". With
    // no tokens the label is left out and the count of 0 stands alone.
    for (uint32_t t : m.levelTokens) tokens += " " + std::to_string(t);
    std::printf("gauge-level  %zu record(s) refreshed per update%s%s\n", m.levelTokens.size(),
                tokens.empty() ? "" : ", tokens in order:", tokens.c_str());
    if (!m.levelFault.empty()) std::printf("             the update %s\n", m.levelFault.c_str());
}

void printKindDetails(const ElementEntry& e) {
    if (e.needle) {
        // The number is the record's count, and the points that follow are those that were read,
        // so an unreadable table leaves nothing after the colon.
        std::printf("       scale table %s, %u points:", where(e.needle->table).c_str(), e.needle->count);
        for (size_t k = 0; k < e.needle->points.size(); ++k) {
            const ScalePointEntry& p = e.needle->points[k];
            // A comma goes before each point but the first: " (0, 0) 1, (5, 9) 2".
            std::printf("%s (%d, %d) %s", k ? "," : "", p.x, p.y, number(p.value).c_str());
        }
        std::printf("\n");
    }
    if (e.text) {
        const TextBox& t = *e.text;
        std::printf("       box %d x %d, \"%s\" weight %d charset %u, colour 0x%06x on 0x%06x, highlight 0x%06x, "
                    "text_flags 0x%x\n",
                    t.width, t.height, t.fontName.c_str(), t.fontWeight, t.fontCharset, t.foreColour, t.backColour,
                    t.highlightColour, t.textFlags);
    }
    if (e.icon) std::printf("       icon_mode %u, icon_count %u\n", e.icon->mode, e.icon->count);
}

void printElement(size_t index, const ElementEntry& e) {
    // The kind is padded to 12 columns so that the addresses after it line up; a longer name only
    // pushes its own line to the right.
    std::printf("  %zu  %-12s +0x%x  %s  image_flags 0x%x\n", index, e.kind.c_str(), e.rva, placeText(e).c_str(),
                e.imageFlags);
    for (const BitmapEntry& b : e.bitmaps) std::printf("       %s\n", bitmapText(b).c_str());
    for (const SourceEntry& s : e.sources) std::printf("       %s token %u\n", s.field.c_str(), s.token);
    printKindDetails(e);
    if (!e.scales.empty()) {
        std::string text;
        for (const NamedValue& v : e.scales) text += (text.empty() ? "" : ", ") + v.name + " " + number(v.value);
        std::printf("       %s\n", text.c_str());
    }
    for (const CallbackEntry& c : e.callbacks) std::printf("       %s %s\n", c.field.c_str(), where(c.address).c_str());
}

// Prints the calls in the order made and the fault after them, so a click that crashed halfway
// shows what it had already sent.
void printClick(const ClickEntry& click) {
    for (const HostCallEntry& call : click.calls) {
        if (call.sendsEvent) {
            std::printf("                   sends event 0x%x (%u), parameter %u\n", call.event, call.event,
                        call.parameter);
        } else {
            std::printf("                   calls refreshVar (token %u)\n", call.token);
        }
    }
    // Said only when the click made no call of either sort and didn't fail; after a crash the
    // fault line speaks instead.
    if (click.calls.empty() && click.fault.empty()) std::printf("                   sends nothing\n");
    if (!click.fault.empty()) std::printf("                   %s\n", click.fault.c_str());
    // Zero is left out; it is also the value stored when the call never returned.
    if (click.result != 0) std::printf("                   returns %d\n", click.result);
}

void printMouseArea(size_t index, const MouseAreaEntry& a) {
    std::printf("  %zu  %s", index, a.kind.c_str());
    if (a.click) {
        std::printf("   box (%d, %d, %d, %d)  cursor %d  mouse_flags 0x%08x  callback %s\n", a.box[0], a.box[1],
                    a.box[2], a.box[3], a.cursor, a.mouseFlags, where(a.click->callback).c_str());
        printClick(*a.click);
    } else if (a.kindId == kMouseTooltip) {
        std::printf("      \"%s\"  argument block %s\n", a.tooltip ? a.tooltip->c_str() : "?", where(a.arg).c_str());
    } else {
        std::printf("\n");
    }
}

void printFrame(const FrameEntry& f) {
    std::string values;
    for (const auto& [token, value] : f.values) values += " " + std::to_string(token) + "=" + number(value);
    // Each value is added with a space in front, so " 5=1 7=2" is printed from its second
    // character. The step of one is taken only when the string is not empty.
    std::printf("\none frame at %s\n", values.empty() ? "every host variable 0" : values.c_str() + 1);
    for (uint32_t event : f.events) std::printf("       sends event 0x%x (%u)\n", event, event);
    if (f.events.empty()) std::printf("       sends nothing\n");
    if (!f.fault.empty()) std::printf("       %s\n", f.fault.c_str());
}

}  // namespace

// Works from the model alone, with the module already unloaded. The indexes printed are places in
// the model's vectors, the same as the "index" keys in the JSON, so the two outputs can be matched
// line by line.
void printInspectText(const InspectModel& model) {
    printModule(model);
    std::printf("\nelements (%zu, root first; each drawn over those before it)\n", model.elements.size());
    for (size_t i = 0; i < model.elements.size(); ++i) printElement(i, model.elements[i]);
    std::printf("\nmouse areas (%zu)\n", model.mouseAreas.size());
    for (size_t i = 0; i < model.mouseAreas.size(); ++i) printMouseArea(i, model.mouseAreas[i]);
    printFrame(model.frame);
}
