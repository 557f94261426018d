// inspect's JSON form: the same model as the text, with addresses as RVAs
// (null when not in the image) and the keys in a fixed order.
#include <cstdio>

#include "commands/inspect/model.h"
#include "core/json.h"

namespace {

// An Inside address already holds its RVA, so the value goes out as it is. Null and Outside both
// become JSON null, so the two can't be told apart here, while the text form names them
// separately.
Json rva(const Address& a) { return a.where == Address::Where::Inside ? Json(a.value) : Json(nullptr); }

Json pointOf(const XY& p) { return Json::array({p.x, p.y}); }

// An absent bitmap ends after its first four keys, because the rest of its entry holds only
// defaults; a consumer has to test "present" before it reads a size.
Json bitmapJson(const BitmapEntry& b) {
    Json j = {{"id", b.id}, {"role", b.role}, {"required", b.required}, {"present", b.present}};
    if (!b.present) return j;
    j["width"] = b.width;
    j["height"] = b.height;
    j["bits_per_pixel"] = b.bitsPerPixel;
    j["standard_format"] = b.standard;
    j["language_1033"] = b.english;
    j["bytes"] = b.bytes;
    // Written only when there is something to say. bitmapEntry makes a digest only for a bitmap
    // without a problem, so an entry carries one of the two keys at most.
    if (!b.problem.empty()) j["problem"] = b.problem;
    if (!b.digest.empty()) j["digest"] = b.digest;
    return j;
}

Json textJson(const TextBox& t) {
    return {{"box_width", t.width},        {"box_height", t.height},   {"fore_colour", t.foreColour},
            {"back_colour", t.backColour}, {"highlight_colour", t.highlightColour},
            {"font_name", t.fontName},     {"font_weight", t.fontWeight}, {"font_charset", t.fontCharset},
            {"text_flags", t.textFlags}};
}

// Adds keys only for what the element holds, so consumers must test for a key's presence rather
// than expect null.
void addKindDetails(Json& j, const ElementEntry& e) {
    if (e.needle) {
        // The count is what the record states, while the table lists the points that could be
        // read, so a count of 5 beside an empty table is possible.
        j["scale_count"] = e.needle->count;
        j["scale_table"] = Json::array();
        for (const ScalePointEntry& p : e.needle->points) {
            j["scale_table"].push_back({{"x", p.x}, {"y", p.y}, {"value", p.value}});
        }
    }
    if (!e.scales.empty()) {
        j["scales"] = Json::object();
        for (const NamedValue& v : e.scales) j["scales"][v.name] = v.value;
    }
    if (e.text) j["text"] = textJson(*e.text);
    if (e.icon) {
        j["icon_mode"] = e.icon->mode;
        j["icon_count"] = e.icon->count;
    }
}

// The index is the element's place in model.elements, the same number that the frame results give
// as "element".
Json elementJson(size_t index, const ElementEntry& e) {
    Json j = {{"index", index},           {"kind", e.kind},         {"kind_id", e.kindId},
              {"rva", e.rva},             {"resource_id", e.resourceId}, {"position", pointOf(e.position)},
              {"offset", pointOf(e.offset)}, {"image_flags", e.imageFlags}};
    // Set to an empty array before the loop, so that the key is there even when the element needs
    // no bitmaps; sources and callbacks do the same.
    j["bitmaps"] = Json::array();
    for (const BitmapEntry& b : e.bitmaps) j["bitmaps"].push_back(bitmapJson(b));
    j["sources"] = Json::array();
    for (const SourceEntry& s : e.sources) {
        Json source = {{"field", s.field}, {"token", s.token}};
        // Left out altogether where sourceRange found no range for the field.
        if (s.range) source["range"] = {{"basis", s.range->basis}, {"from", s.range->from}, {"to", s.range->to}};
        j["sources"].push_back(source);
    }
    j["callbacks"] = Json::array();
    for (const CallbackEntry& c : e.callbacks) j["callbacks"].push_back({{"field", c.field}, {"rva", rva(c.address)}});
    addKindDetails(j, e);
    return j;
}

Json mouseAreaJson(size_t index, const MouseAreaEntry& a) {
    Json j = {{"index", index}, {"kind", a.kind}, {"kind_id", a.kindId},
              {"box", Json::array({a.box[0], a.box[1], a.box[2], a.box[3]})},
              {"cursor", a.cursor}, {"mouse_flags", a.mouseFlags}};
    if (a.tooltip) j["tooltip"] = *a.tooltip;
    // Only click areas carry an observed click; every other kind ends here, without the callback,
    // events and result keys.
    if (!a.click) return j;
    j["callback"] = rva(a.click->callback);
    j["events"] = Json::array();
    for (const HostCallEntry& call : a.click->calls) {
        // The recorded calls also hold refreshVar calls, which are dropped here; the text form
        // prints both sorts.
        if (call.sendsEvent) j["events"].push_back({{"event", call.event}, {"parameter", call.parameter}});
    }
    // A click that didn't return has result 0 as well, so the number has to be read together with
    // "fault".
    j["result"] = a.click->result;
    if (!a.click->fault.empty()) j["fault"] = a.click->fault;
    return j;
}

Json moduleJson(const InspectModel& m) {
    Json exports = {{"library_name", m.libraryName}, {"names", Json::array()}};
    for (const ExportEntry& e : m.exports) {
        exports["names"].push_back({{"name", e.name}, {"ordinal", e.ordinal}, {"rva", e.rva}, {"code", e.code}});
    }
    Json imports = Json::object();
    // readHeaders has already gathered the functions of one library under one entry, so no key is
    // assigned twice and none of its functions are lost.
    for (const ImportedLibrary& l : m.imports) imports[l.name] = l.functions;
    return {{"module", m.module},
            {"file_bytes", m.fileBytes},
            {"file_version", m.fileVersion ? Json(*m.fileVersion) : Json(nullptr)},
            {"exports", exports},
            {"imports", imports},
            {"linkage", {{"module_id", m.moduleId}, {"link_version", m.linkVersion},
                         {"module_init", rva(m.moduleInit)}, {"module_deinit", rva(m.moduleDeinit)}}},
            {"header", {{"version", m.headerVersion},
                        {"name", m.headerName ? Json(*m.headerName) : Json(nullptr)},
                        {"size_x_mm", m.sizeXmm},
                        {"size_y_mm", m.sizeYmm},
                        {"service_callback", rva(m.serviceCallback)}}},
            {"gauge_level_tokens", m.levelTokens}};
}

// Values by token as strings, since JSON keys are text.
Json frameJson(const FrameEntry& f) {
    Json values = Json::object();
    for (const auto& [token, value] : f.values) values[std::to_string(token)] = value;
    Json results = Json::array();
    // Only elements whose callbacks returned something are listed, so each item names its element:
    // results for elements 0 and 3 make an array of two, and the place in it is not the index.
    for (const auto& [element, returned] : f.results) results.push_back({{"element", element}, {"values", returned}});
    Json j = {{"set", values}, {"events", f.events}, {"results", results}};
    if (!f.fault.empty()) j["fault"] = f.fault;
    return j;
}

}  // namespace

void printInspectJson(const InspectModel& model) {
    Json j = moduleJson(model);
    j["elements"] = Json::array();
    for (size_t i = 0; i < model.elements.size(); ++i) j["elements"].push_back(elementJson(i, model.elements[i]));
    j["mouse_areas"] = Json::array();
    for (size_t i = 0; i < model.mouseAreas.size(); ++i) {
        j["mouse_areas"].push_back(mouseAreaJson(i, model.mouseAreas[i]));
    }
    j["frame"] = frameJson(model.frame);
    // The string returned by jsonText lives until the end of this statement, so its c_str() stays
    // valid for the whole printf.
    std::printf("%s\n", jsonText(j).c_str());
}
