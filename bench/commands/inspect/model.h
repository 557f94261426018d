// What `inspect` learns of a module, as plain values: read from the records
// under the guard, then printed as text or JSON without touching the module
// again. Both outputs print this one model.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

// An address the records hold: null, inside the image (as its RVA) or
// outside it (as it is).
struct Address {
    enum class Where { Null, Inside, Outside } where = Where::Null;
    uint32_t value = 0;
};

struct ExportEntry {
    std::string name;
    uint32_t ordinal;
    uint32_t rva;
    bool code;  // the address lies in an executable section
};

struct ImportedLibrary {
    std::string name;
    std::vector<std::string> functions;  // in import order
};

struct BitmapEntry {
    uint32_t id;
    std::string role;  // "bitmap", "mask", "icon image"
    bool required;
    bool present;
    int32_t width = 0;
    int32_t height = 0;
    uint32_t bitsPerPixel = 0;
    bool standard = false;  // uncompressed bottom-up 8-bit with 256 colours
    bool english = false;   // under language 1033
    uint32_t bytes = 0;
    std::string problem = {};  // why its header does not fit the resource; empty when it does
    std::string digest = {};   // of the palette and pixels as drawn, so that two builds' art can be compared
};

// The values a source's variable spans by the element's own records: its
// needle's scale table (lowest to highest value), its strip (x_start to
// x_end) or its icons (0 to icon_count - 1).
struct ValueRange {
    std::string basis;  // "scale table", "strip", "icons"
    double from, to;
};

struct SourceEntry {
    std::string field;
    uint32_t token;
    std::optional<ValueRange> range = {};
};

struct CallbackEntry {
    std::string field;
    Address address;
};

struct ScalePointEntry {
    int32_t x;
    int32_t y;
    double value;
};

struct NeedleScale {
    Address table;
    uint32_t count;
    std::vector<ScalePointEntry> points;  // empty unless the table is readable
};

struct NamedValue {
    std::string name;
    double value;
};

struct TextBox {
    int32_t width, height;
    uint32_t foreColour, backColour, highlightColour;
    std::string fontName;
    int32_t fontWeight;
    uint32_t fontCharset;
    uint32_t textFlags;
};

struct IconCount {
    uint32_t mode;
    uint32_t count;
};

struct XY {
    int32_t x, y;
};

struct ElementEntry {
    uint32_t kindId;
    std::string kind;
    uint32_t rva;
    uint32_t resourceId;
    XY position, offset;
    uint32_t imageFlags;
    std::vector<BitmapEntry> bitmaps = {};
    std::vector<SourceEntry> sources = {};
    std::vector<CallbackEntry> callbacks = {};
    std::optional<NeedleScale> needle = {};
    std::vector<NamedValue> scales = {};
    std::optional<TextBox> text = {};
    std::optional<IconCount> icon = {};
};

struct HostCallEntry {
    bool sendsEvent;  // else a refreshVar call
    uint32_t event, parameter;
    uint32_t token;
};

// What a click area did when clicked at its centre against the recording host.
struct ClickEntry {
    Address callback;
    std::vector<HostCallEntry> calls = {};
    int32_t result = 0;
    std::string fault = {};
};

struct MouseAreaEntry {
    uint32_t kindId;
    std::string kind;
    int32_t box[4];  // x, y, width, height
    int32_t cursor;
    uint32_t mouseFlags;
    std::optional<std::string> tooltip;  // a tooltip whose text lies in the image
    Address arg;
    std::optional<ClickEntry> click;     // click areas
};

// One whole frame at the host values given: what the module's logic sends
// outside any click.
struct FrameEntry {
    std::map<uint32_t, double> values;
    std::vector<uint32_t> events = {};  // in the order sent
    std::string fault = {};             // the first fault of the frame, if any
    // What each element's value callbacks returned, by element index, for the
    // elements that have callbacks: how the module turns the values it reads
    // into what it shows.
    std::vector<std::pair<size_t, std::vector<double>>> results = {};
};

struct InspectModel {
    std::string module;
    uint64_t fileBytes = 0;
    std::optional<std::string> fileVersion;  // the version resource's file version: 1.0.0
    std::string libraryName;
    std::vector<ExportEntry> exports;
    std::vector<ImportedLibrary> imports;
    uint32_t moduleId = 0, linkVersion = 0;
    Address moduleInit, moduleDeinit;
    uint32_t headerVersion = 0;
    std::optional<std::string> headerName;  // none when the pointer is null
    uint32_t sizeXmm = 0, sizeYmm = 0;
    Address serviceCallback;
    std::vector<uint32_t> levelTokens;  // refreshed by one update, in order
    std::string levelFault;             // what went wrong in init or update
    std::vector<ElementEntry> elements;
    std::vector<MouseAreaEntry> mouseAreas;
    FrameEntry frame;
    std::string unloadFault;  // the entry point's crash at process detach, of either load
};

// Loads the module, reads its records and observes one update, every click
// and one frame at `values`; false with `error` when the module cannot be used.
bool buildInspectModel(const std::string& path, const std::map<uint32_t, double>& values, InspectModel* model,
                       std::string* error);

// The range of the source `field` of `element`, as the model gives it; read
// under the guard. The one derivation of it: the workbench child and the
// datasheets (through --json) read this.
struct GaugeModule;
struct ElementHeader;
std::optional<ValueRange> sourceRange(const GaugeModule& module, const ElementHeader* element, const std::string& field);

void printInspectText(const InspectModel& model);
void printInspectJson(const InspectModel& model);
