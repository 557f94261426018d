// gaugebench serve-child [MODULE.gau]: one module for the workbench server,
// driven through requests on standard input (serve_protocol.h). Without a
// module only flight-script requests are answered. The child ends at the end
// of its input, and by itself when a call into the module hangs, after
// answering with the fault.
#include <windows.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "commands/commands.h"
#include "core/output.h"
#include "commands/render/flightscript.h"
#include "serve_json.h"
#include "serve_host.h"
#include "serve_protocol.h"

namespace {

constexpr DWORD kWatchdogPeriodMs = 50;
constexpr UINT kHangExitCode = 3;

CRITICAL_SECTION writing;  // one response at a time: the main thread's or the watchdog's

bool readExactly(HANDLE in, void* buffer, uint32_t bytes) {
    auto* p = static_cast<char*>(buffer);
    while (bytes > 0) {
        DWORD got = 0;
        if (!ReadFile(in, p, bytes, &got, nullptr) || got == 0) return false;
        p += got;
        bytes -= got;
    }
    return true;
}

void writeAll(HANDLE out, const void* data, size_t bytes) {
    auto* p = static_cast<const char*>(data);
    while (bytes > 0) {
        DWORD put = 0;
        if (!WriteFile(out, p, static_cast<DWORD>(bytes), &put, nullptr) || put == 0) ExitProcess(1);
        p += put;
        bytes -= put;
    }
}

void respond(const std::string& json, const void* binary = nullptr, size_t binaryBytes = 0) {
    HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    uint32_t jsonBytes = static_cast<uint32_t>(json.size());
    uint32_t length = static_cast<uint32_t>(4 + json.size() + binaryBytes);
    EnterCriticalSection(&writing);
    writeAll(out, &length, 4);
    writeAll(out, &jsonBytes, 4);
    writeAll(out, json.data(), json.size());
    if (binaryBytes > 0) writeAll(out, binary, binaryBytes);
    LeaveCriticalSection(&writing);
}

void respondError(const std::string& message) {
    JsonWriter w;
    jsonOpen(w, '{', true);
    jsonKey(w, "error");
    jsonString(w, message);
    jsonClose(w, '}');
    respond(w.out);
}

std::string faultJson(const GaugeFault& fault) {
    JsonWriter w;
    jsonOpen(w, '{', true);
    jsonKey(w, "fault");
    jsonOpen(w, '{', true);
    jsonKey(w, "callback");
    jsonString(w, fault.callback);
    jsonKey(w, "address");
    jsonString(w, fault.address);
    jsonKey(w, "message");
    jsonString(w, fault.message);
    jsonClose(w, '}');
    jsonClose(w, '}');
    return w.out;
}

// A value as JSON; NaN and the infinities, which JSON lacks, as strings.
void jsonValue(JsonWriter& w, double v) {
    if (std::isnan(v)) {
        jsonString(w, "NaN");
    } else if (std::isinf(v)) {
        jsonString(w, v > 0 ? "Infinity" : "-Infinity");
    } else {
        jsonNumber(w, v);
    }
}

DWORD WINAPI watchdog(void*) {
    for (;;) {
        Sleep(kWatchdogPeriodMs);
        uint64_t runningFor = 0;
        GaugeFault fault = callInProgress(&runningFor);
        if (runningFor < kHangMillis) continue;
        fault.message = "never returned (still running after " + std::to_string(kHangMillis / 1000) + " s)";
        respond(faultJson(fault));
        EnterCriticalSection(&writing);  // nothing may follow the fault
        ExitProcess(kHangExitCode);
    }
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
    ServedGaugePtr gauge;  // null without a module, or after a fault
    std::string faultText;
};

}  // namespace

namespace {

double microsSince(const LARGE_INTEGER& start) {
    LARGE_INTEGER now, frequency;
    QueryPerformanceCounter(&now);
    QueryPerformanceFrequency(&frequency);
    return 1e6 * static_cast<double>(now.QuadPart - start.QuadPart) / static_cast<double>(frequency.QuadPart);
}

LARGE_INTEGER now() {
    LARGE_INTEGER t;
    QueryPerformanceCounter(&t);
    return t;
}

// After a fault the module is never called again: it answers with the fault.
void fail(Child& child, const GaugeFault& fault) {
    child.faultText = faultJson(fault);
    child.gauge.release();  // its state is unknown: neither shut down nor unloaded
    respond(child.faultText);
}

void answerInfo(Child& child) {
    GaugeInfo info = describeServedGauge(*child.gauge);
    JsonWriter w;
    jsonOpen(w, '{');
    jsonKey(w, "name");
    jsonString(w, info.name);
    jsonKey(w, "width");
    jsonInteger(w, info.width);
    jsonKey(w, "height");
    jsonInteger(w, info.height);
    jsonKey(w, "tokens");
    jsonOpen(w, '[');
    for (const TokenUse& t : info.tokens) {
        jsonOpen(w, '{', true);
        jsonKey(w, "token");
        jsonInteger(w, t.token);
        jsonKey(w, "where");
        jsonString(w, t.where);
        if (t.hasRange) {
            jsonKey(w, "range");
            jsonOpen(w, '[', true);
            jsonValue(w, t.low);
            jsonValue(w, t.high);
            jsonClose(w, ']');
        }
        jsonClose(w, '}');
    }
    jsonClose(w, ']');
    jsonKey(w, "areas");
    jsonOpen(w, '[');
    for (const AreaInfo& a : info.areas) {
        jsonOpen(w, '{', true);
        jsonKey(w, "index");
        jsonInteger(w, a.index);
        jsonKey(w, "box");
        jsonOpen(w, '[', true);
        for (int32_t v : {a.x, a.y, a.width, a.height}) jsonInteger(w, v);
        jsonClose(w, ']');
        jsonKey(w, "cursor");
        jsonInteger(w, a.cursor);
        jsonKey(w, "mouseFlags");
        jsonInteger(w, a.mouseFlags);
        jsonKey(w, "callback");
        jsonString(w, a.callbackAddress);
        jsonClose(w, '}');
    }
    jsonClose(w, ']');
    jsonKey(w, "tooltip");
    jsonString(w, info.tooltip);
    jsonKey(w, "problems");
    jsonOpen(w, '[');
    for (const std::string& p : info.problems) jsonString(w, p);
    jsonClose(w, ']');
    jsonClose(w, '}');
    respond(w.out);
}

void writeEvents(JsonWriter& w, const std::vector<SentEvent>& events) {
    jsonKey(w, "events");
    jsonOpen(w, '[', true);
    for (const SentEvent& e : events) {
        jsonOpen(w, '{', true);
        jsonKey(w, "event");
        jsonInteger(w, e.event);
        jsonKey(w, "parameter");
        jsonInteger(w, e.parameter);
        jsonClose(w, '}');
    }
    jsonClose(w, ']');
}

std::string frameJson(const ServedFrame& outcome, const Canvas& canvas, double runMicros, double drawMicros) {
    JsonWriter w;
    jsonOpen(w, '{', true);
    jsonKey(w, "width");
    jsonInteger(w, canvas.width);
    jsonKey(w, "height");
    jsonInteger(w, canvas.height);
    jsonKey(w, "elements");
    jsonOpen(w, '[', true);
    for (const ServedElement& e : outcome.elements) {
        jsonOpen(w, '{', true);
        jsonKey(w, "kind");
        jsonString(w, e.kind);
        jsonKey(w, "results");
        jsonOpen(w, '[', true);
        for (double r : e.results) jsonValue(w, r);
        jsonClose(w, ']');
        if (e.isString) {
            jsonKey(w, "text");
            jsonString(w, e.text);
            jsonKey(w, "hidden");
            jsonBool(w, e.hidden);
        }
        jsonClose(w, '}');
    }
    jsonClose(w, ']');
    writeEvents(w, outcome.events);
    jsonKey(w, "runMicros");
    jsonNumber(w, runMicros);
    jsonKey(w, "drawMicros");
    jsonNumber(w, drawMicros);
    jsonClose(w, '}');
    return w.out;
}

void answerFrame(Child& child, const HostValues& values) {
    ServedFrame outcome;
    GaugeFault fault;
    LARGE_INTEGER start = now();
    if (!runServedFrame(*child.gauge, values, &outcome, &fault)) return fail(child, fault);
    double runMicros = microsSince(start);
    start = now();
    Canvas canvas = drawServedFrame(*child.gauge);
    double drawMicros = microsSince(start);
    std::vector<uint8_t> rgba(canvas.pixels.size() * 4);
    for (size_t i = 0; i < canvas.pixels.size(); ++i) {
        const Rgb& p = canvas.pixels[i];
        rgba[i * 4] = p.r;
        rgba[i * 4 + 1] = p.g;
        rgba[i * 4 + 2] = p.b;
        rgba[i * 4 + 3] = 255;
    }
    respond(frameJson(outcome, canvas, runMicros, drawMicros), rgba.data(), rgba.size());
}

void answerClick(Child& child, uint32_t area) {
    if (!isClickArea(*child.gauge, area)) return respondError("no click area " + std::to_string(area));
    std::vector<SentEvent> events;
    int32_t result = 0;
    GaugeFault fault;
    if (!clickServedArea(*child.gauge, area, &events, &result, &fault)) return fail(child, fault);
    JsonWriter w;
    jsonOpen(w, '{', true);
    writeEvents(w, events);
    jsonKey(w, "result");
    jsonInteger(w, result);
    jsonClose(w, '}');
    respond(w.out);
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

void answerMeasure(Child& child, uint32_t frames, const HostValues& values) {
    std::vector<double> run, draw;
    for (uint32_t i = 0; i < frames; ++i) {
        ServedFrame outcome;
        GaugeFault fault;
        LARGE_INTEGER start = now();
        if (!runServedFrame(*child.gauge, values, &outcome, &fault)) return fail(child, fault);
        run.push_back(microsSince(start));
        start = now();
        drawServedFrame(*child.gauge);
        draw.push_back(microsSince(start));
    }
    JsonWriter w;
    jsonOpen(w, '{', true);
    jsonKey(w, "frames");
    jsonInteger(w, frames);
    jsonKey(w, "runMicros");
    jsonNumber(w, median(run));
    jsonKey(w, "drawMicros");
    jsonNumber(w, median(draw));
    jsonClose(w, '}');
    respond(w.out);
}

void answerFlightAt(double seconds, const std::string& text) {
    FlightScript script;
    std::string error;
    if (!std::isfinite(seconds)) return respondError("the time must be a finite number of seconds");
    if (!parseFlightScript(text, &script, &error)) return respondError(error);
    HostValues values = valuesAt(script, {}, std::clamp(seconds, 0.0, script.end));
    JsonWriter w;
    jsonOpen(w, '{', true);
    jsonKey(w, "end");
    jsonNumber(w, script.end);
    jsonKey(w, "values");
    jsonOpen(w, '{', true);
    for (const auto& [token, value] : values) {
        jsonKey(w, std::to_string(token));
        jsonValue(w, value);
    }
    jsonClose(w, '}');
    jsonClose(w, '}');
    respond(w.out);
}

void answer(Child& child, const std::vector<char>& request) {
    Reader r{request};
    uint8_t kind = static_cast<uint8_t>(request[0]);
    if (kind == kRequestFlightAt) {
        double seconds = 0;
        if (!r.take(&seconds)) return respondError("a flight request needs a time");
        return answerFlightAt(seconds, std::string(request.begin() + r.at, request.end()));
    }
    if (!child.faultText.empty()) return respond(child.faultText);
    if (!child.gauge) return respondError("no module loaded");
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
    HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
    std::vector<char> request;
    for (;;) {
        uint32_t length = 0;
        if (!readExactly(in, &length, 4)) return;
        if (length == 0 || length > kMaxRequestBytes) {
            // The stream cannot be trusted past a length it cannot hold.
            respondError("request length " + std::to_string(length) + " is out of range");
            return;
        }
        request.resize(length);
        if (!readExactly(in, request.data(), length)) return;
        answer(child, request);
    }
}

}  // namespace

int runServeChild(const ServeChildOptions& options) {
    InitializeCriticalSection(&writing);
    // Watching from the start: code 4 at loading may hang too.
    CreateThread(nullptr, 0, watchdog, nullptr, 0, nullptr);
    Child child;
    if (!options.module.empty()) {
        std::string error;
        GaugeFault fault;
        child.gauge = openServedGauge(options.module, &error, &fault);
        if (!child.gauge && !error.empty()) return cannotUse(error);
        if (!child.gauge) child.faultText = faultJson(fault);
    }
    serve(child);
    return kExitDone;
}
