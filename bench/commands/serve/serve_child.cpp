// gaugebench serve-child [MODULE.gau] [--board NAME]: one module for the
// workbench server, driven through requests on standard input
// (serve_protocol.h). Without a module it answers flight-script requests,
// and runs a bench command for the bench that started it (core/isolation.h).
// The child ends at the end of its input, and by itself when a call into
// the module hangs, after answering with the fault; it ends without calling
// any module's entry point again.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "commands/commands.h"
#include "commands/serve/serve.h"
#include "core/isolation.h"
#include "core/json.h"
#include "core/output.h"
#include "core/flightscript.h"
#include "core/platform.h"
#include "guard.h"
#include "panel.h"
#include "serve_host.h"
#include "serve_protocol.h"

namespace {

std::mutex writing;  // one response at a time: the main thread's or the watchdog's

// Responses go to standard output as the child started (core/platform.h):
// a command run here may move standard output.
void respond(const std::string& json, const void* binary = nullptr, size_t binaryBytes = 0) {
    uint32_t jsonBytes = static_cast<uint32_t>(json.size());
    uint32_t length = static_cast<uint32_t>(4 + json.size() + binaryBytes);
    std::lock_guard<std::mutex> one(writing);
    writeResponse(&length, 4);
    writeResponse(&jsonBytes, 4);
    writeResponse(json.data(), json.size());
    if (binaryBytes > 0) writeResponse(binary, binaryBytes);
}

void respond(const Json& json, const void* binary = nullptr, size_t binaryBytes = 0) {
    respond(jsonText(json), binary, binaryBytes);
}

void respondError(const std::string& message) { respond(Json{{"error", message}}); }

// The page shows a place in the module as "+0x1a2b": the module is the card's.
std::string placeOf(const ModuleFault& fault) {
    std::string prefix = fault.module + ".";
    size_t plus = fault.address.find('+');
    bool inModule = fault.address.compare(0, prefix.size(), prefix) == 0 && plus != std::string::npos;
    return inModule ? fault.address.substr(plus) : fault.address;
}

std::string faultJson(const ModuleFault& fault) {
    Json body = {{"callback", fault.callee}, {"address", placeOf(fault)}, {"message", fault.what}};
    return jsonText(Json{{"fault", body}});
}

// A value as JSON; NaN and the infinities, which JSON lacks, as strings.
Json jsonValue(double v) {
    if (std::isnan(v)) return "NaN";
    if (std::isinf(v)) return v > 0 ? "Infinity" : "-Infinity";
    return v;
}

// The guard's watchdog ends the process on a hang; first the server hears
// of it, and nothing may follow the fault.
void answerHang(const ModuleFault& fault) {
    respond(faultJson(fault));
    writing.lock();
}

// The payload of one request, read from the front.
struct Reader {
    const std::vector<char>& bytes;
    size_t at = 1;  // after the kind
    template <class T>
    bool take(T* value) {
        if (bytes.size() - at < sizeof(T)) return false;
        std::memcpy(value, bytes.data() + at, sizeof(T));
        at += sizeof(T);
        return true;
    }
    bool atEnd() const { return at == bytes.size(); }
};

bool readValues(Reader& r, HostValues* values) {
    uint32_t count = 0;
    if (!r.take(&count) || count > (r.bytes.size() - r.at) / 12) return false;
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t token = 0;
        double value = 0;
        r.take(&token);
        r.take(&value);
        (*values)[token] = value;
    }
    return true;
}

struct Child {
    bool runsCommands = false;  // started by the bench, with a watch board and no module
    ServedPtr served;  // null without a module, or after a fault
    std::string faultText;
    FlightScript flights[kFlightSlots];  // parsed once, then asked by time
    bool flightLoaded[kFlightSlots] = {};
};

}  // namespace

namespace {

using Clock = std::chrono::steady_clock;

double microsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::micro>(Clock::now() - start).count();
}

// After a fault the module is never called again: it answers with the fault.
void fail(Child& child, const ModuleFault& fault) {
    child.faultText = faultJson(fault);
    child.served.release();  // its state is unknown: neither shut down nor unloaded
    respond(child.faultText);
}

Json tokensJson(const std::vector<TokenUse>& tokens) {
    Json list = Json::array();
    for (const TokenUse& t : tokens) {
        Json use = {{"token", t.token}, {"where", t.where}};
        if (t.hasRange) use["range"] = Json::array({jsonValue(t.low), jsonValue(t.high)});
        list.push_back(use);
    }
    return list;
}

Json areasJson(const std::vector<AreaInfo>& areas) {
    Json list = Json::array();
    for (const AreaInfo& a : areas) {
        list.push_back({{"index", a.index}, {"box", {a.x, a.y, a.width, a.height}}, {"cursor", a.cursor},
                        {"mouseFlags", a.mouseFlags}, {"callback", a.callbackAddress}});
    }
    return list;
}

// The drawing reads the module's records and bitmaps: a crash there is
// answered as the module's fault, and it is not called again.
template <class Body>
bool drawnGuarded(Child& child, Body&& body) {
    GuardFault f;
    if (guardedCall(body, &f)) return true;
    fail(child, {servedName(*child.served), "drawing its records", f.what, f.address});
    return false;
}

void answerInfo(Child& child) {
    GaugeInfo info;
    if (!drawnGuarded(child, [&] { info = describeServed(*child.served); })) return;
    respond(Json{{"name", info.name}, {"width", info.width}, {"height", info.height},
                 {"tokens", tokensJson(info.tokens)}, {"areas", areasJson(info.areas)}, {"tooltip", info.tooltip},
                 {"problems", info.problems}});
}

Json eventsJson(const std::vector<SentEvent>& events) {
    Json list = Json::array();
    for (const SentEvent& e : events) list.push_back({{"event", e.event}, {"parameter", e.parameter}});
    return list;
}

Json frameJson(const ServedFrame& outcome, const Canvas& canvas, double runMicros, double drawMicros,
               const std::vector<std::string>& problems) {
    Json elements = Json::array();
    for (const ServedElement& e : outcome.elements) {
        Json results = Json::array();
        for (double r : e.results) results.push_back(jsonValue(r));
        Json element = {{"kind", e.kind}, {"results", results}};
        if (e.isString) {
            element["text"] = e.text;
            element["hidden"] = e.hidden;
        }
        elements.push_back(element);
    }
    Json frame = {{"width", canvas.width},   {"height", canvas.height},       {"elements", elements},
                  {"events", eventsJson(outcome.events)}, {"runMicros", runMicros}, {"drawMicros", drawMicros}};
    if (!problems.empty()) frame["problems"] = problems;
    return frame;
}

void answerFrame(Child& child, const HostValues& values) {
    ServedFrame outcome;
    ModuleFault fault;
    Clock::time_point start = Clock::now();
    if (!runServedFrame(*child.served, values, &outcome, &fault)) return fail(child, fault);
    double runMicros = microsSince(start);
    start = Clock::now();
    std::vector<std::string> problems;
    const Canvas* drawn = nullptr;
    if (!drawnGuarded(child, [&] { drawn = &drawServedFrame(*child.served, &problems); })) return;
    const Canvas& canvas = *drawn;
    double drawMicros = microsSince(start);
    std::vector<uint8_t> rgba(canvas.pixels.size() * 4);
    for (size_t i = 0; i < canvas.pixels.size(); ++i) {
        const Rgb& p = canvas.pixels[i];
        rgba[i * 4] = p.r;
        rgba[i * 4 + 1] = p.g;
        rgba[i * 4 + 2] = p.b;
        rgba[i * 4 + 3] = 255;
    }
    respond(frameJson(outcome, canvas, runMicros, drawMicros, problems), rgba.data(), rgba.size());
}

void answerClick(Child& child, uint32_t area) {
    if (!isClickArea(*child.served, area)) return respondError("no click area " + std::to_string(area));
    std::vector<SentEvent> events;
    int32_t result = 0;
    ModuleFault fault;
    if (!clickServedArea(*child.served, area, &events, &result, &fault)) return fail(child, fault);
    respond(Json{{"events", eventsJson(events)}, {"result", result}});
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

void answerMeasure(Child& child, uint32_t frames, const HostValues& values) {
    std::vector<double> run, draw;
    for (uint32_t i = 0; i < frames; ++i) {
        ServedFrame outcome;
        ModuleFault fault;
        Clock::time_point start = Clock::now();
        if (!runServedFrame(*child.served, values, &outcome, &fault)) return fail(child, fault);
        run.push_back(microsSince(start));
        forgetServedFrame(*child.served);  // a real frame, not the last one kept
        start = Clock::now();
        if (!drawnGuarded(child, [&] { drawServedFrame(*child.served, nullptr); })) return;
        draw.push_back(microsSince(start));
    }
    // Every frame's times too, so that a measure taken in several requests
    // has the median of all its frames.
    respond(Json{{"frames", frames}, {"runMicros", median(run)}, {"drawMicros", median(draw)}, {"run", run}, {"draw", draw}});
}

void answerFlightLoad(Child& child, uint32_t slot, const std::string& text) {
    FlightScript script;
    std::string error;
    if (!parseFlightScript(text, &script, &error)) return respondError(error);
    child.flights[slot] = std::move(script);
    child.flightLoaded[slot] = true;
    respond(Json{{"end", child.flights[slot].end}});
}

void answerFlightAt(const Child& child, uint32_t slot, double seconds) {
    if (!child.flightLoaded[slot]) return respondError("no flight loaded in slot " + std::to_string(slot));
    if (!std::isfinite(seconds)) return respondError("the time must be a finite number of seconds");
    const FlightScript& script = child.flights[slot];
    HostValues values = valuesAt(script, {}, std::clamp(seconds, 0.0, script.end));
    Json byToken = Json::object();
    for (const auto& [token, value] : values) byToken[std::to_string(token)] = jsonValue(value);
    respond(Json{{"end", script.end}, {"values", byToken}});
}

// The texts of a run request: u32 count, then each ending with a NUL.
bool readTexts(Reader& r, std::vector<std::string>* texts) {
    uint32_t count = 0;
    if (!r.take(&count) || count < 2 || count > r.bytes.size()) return false;
    for (uint32_t i = 0; i < count; ++i) {
        const char* from = r.bytes.data() + r.at;
        const void* end = std::memchr(from, '\0', r.bytes.size() - r.at);
        if (end == nullptr) return false;
        texts->emplace_back(from, static_cast<const char*>(end));
        r.at += texts->back().size() + 1;
    }
    return r.atEnd();
}

// Runs the command with its standard output in the file the request names,
// answers with its exit code and ends, calling no entry point on the way.
void answerRun(const std::vector<std::string>& texts) {
    if (!sendOutputTo(texts[0])) return respondError("cannot write " + texts[0]);
    std::vector<char*> argv = {const_cast<char*>("gaugebench")};
    for (size_t i = 1; i < texts.size(); ++i) argv.push_back(const_cast<char*>(texts[i].c_str()));
    argv.push_back(nullptr);
    becomeChild();
    onModuleHang(nullptr);  // the parent reads a hang off the board
    Runner run;
    int argc = static_cast<int>(argv.size() - 1);
    std::optional<int> parsed = parseCommandLine(argc, argv.data(), benchCommands(), &run);
    int exitCode = parsed ? *parsed : run();
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) exitCode = cannotUse("cannot write the standard output");
    std::fflush(stderr);
    respond(Json{{"exit", exitCode}});
    endProcessNow(exitCode);
}

// The panel sheet's layout for pictures of these sizes and names: the one
// computation `render --panel` draws by, so that the page arranges its
// cards as the sheet does.
void answerPanel(Reader& r) {
    uint32_t count = 0;
    if (!r.take(&count) || count > kMaxPanelPictures) {
        return respondError("a panel request names at most " + std::to_string(kMaxPanelPictures) + " pictures");
    }
    std::vector<std::string> names(count);
    std::vector<PanelItem> items;
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t width = 0, height = 0, nameBytes = 0;
        if (!r.take(&width) || !r.take(&height) || !r.take(&nameBytes) || nameBytes > r.bytes.size() - r.at) {
            return respondError("a panel request takes a width, a height and a name per picture");
        }
        if (width > kMaxPanelPictureSide || height > kMaxPanelPictureSide) {
            return respondError("a picture on the panel is at most " + std::to_string(kMaxPanelPictureSide) + " pixels a side");
        }
        names[i].assign(r.bytes.data() + r.at, nameBytes);
        r.at += nameBytes;
        items.push_back({&names[i], static_cast<int>(width), static_cast<int>(height)});
    }
    if (!r.atEnd()) return respondError("a panel request has bytes after its last picture");
    PanelLayout layout = panelLayout(items, kDefaultSheetWidth, textWidth);
    Json slots = Json::array();
    for (size_t i = 0; i < layout.slots.size(); ++i) {
        const PanelSlot& slot = layout.slots[i];
        PicturePlace picture = picturePlace(layout, i);
        slots.push_back({{"x", slot.x}, {"y", slot.y}, {"width", slot.width}, {"picture", {picture.x, picture.y}}});
    }
    respond(Json{{"width", layout.width}, {"height", layout.height}, {"labelHeight", layout.labelHeight},
                 {"pictureBelow", layout.pictureBelow}, {"slots", slots}});
}

void answer(Child& child, const std::vector<char>& request) {
    Reader r{request};
    uint8_t kind = static_cast<uint8_t>(request[0]);
    if (kind == kRequestRun) {
        std::vector<std::string> texts;
        // Only the bench's own children run commands: not the workbench's.
        if (!child.runsCommands) return respondError("a run request needs a child that the bench started");
        if (!readTexts(r, &texts)) return respondError("a run request takes an output file and a command line");
        return answerRun(texts);
    }
    uint32_t slot = 0;
    if (kind == kRequestFlightLoad || kind == kRequestFlightAt) {
        if (!r.take(&slot) || slot >= kFlightSlots) return respondError("a flight request names a slot below " + std::to_string(kFlightSlots));
    }
    if (kind == kRequestFlightLoad) return answerFlightLoad(child, slot, std::string(request.begin() + r.at, request.end()));
    if (kind == kRequestFlightAt) {
        double seconds = 0;
        if (!r.take(&seconds) || !r.atEnd()) return respondError("a flight request takes a slot and a time");
        return answerFlightAt(child, slot, seconds);
    }
    if (kind == kRequestPanel) return answerPanel(r);
    if (!child.faultText.empty()) return respond(child.faultText);
    if (!child.served) return respondError("no module loaded");
    HostValues values;
    uint32_t number = 0;
    switch (kind) {
    case kRequestInfo:
        return r.atEnd() ? answerInfo(child) : respondError("an info request has no payload");
    case kRequestFrame:
        if (!readValues(r, &values) || !r.atEnd()) return respondError("malformed host variables");
        return answerFrame(child, values);
    case kRequestClick:
        if (!r.take(&number) || !r.atEnd()) return respondError("a click request takes one area index");
        return answerClick(child, number);
    case kRequestMeasure:
        if (!r.take(&number) || number == 0 || number > kMaxMeasureFrames) {
            return respondError("a measure request takes 1 to " + std::to_string(kMaxMeasureFrames) + " frames");
        }
        if (!readValues(r, &values) || !r.atEnd()) return respondError("malformed host variables");
        return answerMeasure(child, number, values);
    default:
        return respondError("unknown request kind " + std::to_string(kind));
    }
}

// Reads requests until the input ends.
void serve(Child& child) {
    std::vector<char> request;
    for (;;) {
        uint32_t length = 0;
        if (!readInput(&length, 4)) return;
        if (length == 0 || length > kMaxRequestBytes) {
            // The stream cannot be trusted past a length it cannot hold.
            respondError("request length " + std::to_string(length) + " is out of range");
            return;
        }
        request.resize(length);
        if (!readInput(request.data(), length)) return;
        answer(child, request);
    }
}

}  // namespace

int runServeChild(const ServeChildOptions& options) {
    keepResponseChannel();
    if (!options.board.empty() && !useWatchBoard(options.board.c_str())) {
        return cannotUse("no watch board named " + options.board);
    }
    onModuleHang(answerHang);
    Child child;
    child.runsCommands = !options.board.empty() && options.module.empty();
    if (!options.module.empty()) {
        std::string error;
        ModuleFault fault;
        child.served = openServed(options.module, &error, &fault);
        if (!child.served && !error.empty()) return cannotUse(error);
        if (!child.served) child.faultText = faultJson(fault);
    }
    serve(child);
    // A module left loaded after a fault is not asked to detach.
    std::fflush(stdout);
    std::fflush(stderr);
    endProcessNow(kExitDone);
}
