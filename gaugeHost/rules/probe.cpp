/*
 * Drives a loaded gauge module and turns what it did into values that can be compared and printed.
 * driveFrame copies results, texts, events and faults of a frame into a FrameOutcome, and
 * frameDifference names the first point where two of them part. takeSnapshot copies the module's
 * writable sections, changesSince lists the bytes that differ from that copy, syncSnapshot accepts
 * a chosen range as it now is, and describeAddress names an address for a message. The last part
 * makes test numbers: a seeded generator, and awkwardValue, which draws doubles from ordinary
 * readings to NaNs.
 */
#include "probe.h"

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

#include "call.h"
#include "fakehost.h"
#include "libcalls.h"

namespace {

struct Field {
    uint32_t offset;
    uint32_t size;
    const char* name;
};

// Offsets and sizes in bytes, written by hand, so they must follow any change to ElementHeader.
// They cover bytes 0 to 59 without a gap.
constexpr Field kHeaderFields[] = {
    {0, 4, "kind"}, {4, 4, "resource_id"}, {8, 8, "position"}, {16, 8, "previous_position"},
    {24, 8, "offset"}, {32, 4, "gauge"}, {36, 4, "previous"}, {40, 4, "next_list"},
    {44, 4, "failures"}, {48, 4, "image_flags"}, {52, 4, "special_flags"}, {56, 4, "reserved"},
};

// Covers bytes 0 to 27 without a gap. elementField and describeAddress append the name found here
// without a null test, so each offset inside a VarRecord needs an entry.
constexpr Field kVarFields[] = {
    {0, 4, "token"}, {4, 4, "host_ptr"}, {8, 4, "var_type"}, {12, 8, "value"}, {20, 8, "previous"},
};

// The end of a field is exclusive: in the header table, offset 15 is still "position" (8 to 15)
// and 16 is "previous_position". Null means no field matches.
const char* fieldAt(const Field* fields, size_t count, uint32_t offset) {
    for (size_t i = 0; i < count; ++i) {
        if (offset >= fields[i].offset && offset < fields[i].offset + fields[i].size) return fields[i].name;
    }
    return nullptr;
}

// Compares as integers because ordering pointers into unrelated objects with < is not defined by
// the language. The end is exclusive.
bool inside(const void* address, const void* start, size_t size) {
    auto a = reinterpret_cast<uintptr_t>(address);
    auto s = reinterpret_cast<uintptr_t>(start);
    return a >= s && a < s + size;
}

// The named field of an element record at `offset`, as far as the bench knows it.
std::string elementField(ElementHeader* element, uint32_t offset) {
    if (const char* name = fieldAt(kHeaderFields, std::size(kHeaderFields), offset)) return name;
    auto base = reinterpret_cast<const uint8_t*>(element);
    for (const ElementSource& s : sourcesOf(element)) {
        // A record lying before the element wraps to a very large number here, which a small
        // offset does not reach, so it is not matched by mistake.
        auto at = static_cast<uint32_t>(reinterpret_cast<const uint8_t*>(s.record) - base);
        if (offset >= at && offset < at + sizeof(VarRecord)) {
            return std::string(s.field) + "." + fieldAt(kVarFields, std::size(kVarFields), offset - at);
        }
    }
    if (element->kind == kString && offset >= offsetof(StringElement, text_buffer) &&
        offset < offsetof(StringElement, text_buffer) + 4) {
        return "text_buffer";
    }
    return "";
}

}  // namespace

std::string callService(DrivenGauge& d, uint32_t code, uint32_t extra) {
    CallResult r = runService(d, code, extra);
    return r.ok() ? "" : faultInModule(r.fault);
}

FrameOutcome driveFrame(DrivenGauge& d, const TokenValues& values) {
    const Frame& frame = runFrame(d, values);
    FrameOutcome out;
    for (const ElementFrame& e : frame.elements) {
        for (double result : e.results) {
            uint64_t bits;
            // Keeps the bits and not the number, so that a NaN equals itself and 0.0 differs from
            // -0.0 in frameDifference.
            std::memcpy(&bits, &result, sizeof bits);
            out.results.push_back(bits);
        }
        if (e.element->kind == kString) out.texts.push_back(e.text);
    }
    for (const ModuleFault& f : frame.serviceFaults) out.faults.push_back(faultInModule(f));
    for (const ModuleFault& f : frame.callbackFaults) out.callbackFaults.push_back(faultInModule(f));
    out.events = eventCodes(frame);
    return out;
}

// Sizes are compared first, which keeps the loop within both lists. As bits are compared, two NaNs
// with different payloads differ although the message reads "nan instead of nan". Faults are not
// compared.
std::string frameDifference(const FrameOutcome& expected, const FrameOutcome& actual) {
    if (expected.results.size() != actual.results.size()) return "a different number of results";
    for (size_t i = 0; i < expected.results.size(); ++i) {
        if (expected.results[i] != actual.results[i]) {
            double a, b;
            std::memcpy(&a, &expected.results[i], 8);
            std::memcpy(&b, &actual.results[i], 8);
            return "result " + std::to_string(i) + " was " + valueText(b) + " instead of " + valueText(a);
        }
    }
    if (expected.texts != actual.texts) return "a string callback wrote a different text";
    if (expected.events != actual.events) return "different events were sent";
    return "";
}

// Gauge-level records come first, then the sources along the chain; a token used in several places
// appears several times.
std::vector<uint32_t> tokensOf(const DrivenGauge& d) {
    std::vector<uint32_t> tokens;
    for (VarRecord* r : d.levelRecords) tokens.push_back(r->token);
    for (ElementHeader* e : d.chain) {
        for (const ElementSource& s : sourcesOf(e)) tokens.push_back(s.record->token);
    }
    return tokens;
}

Snapshot takeSnapshot(ModuleImage module) {
    Snapshot s;
    s.sections = writableSections(module);
    for (const DataSection& section : s.sections) {
        // The string serves as a byte buffer; its length is given, so zero bytes are kept.
        s.bytes.emplace_back(reinterpret_cast<const char*>(section.start), section.size);
    }
    return s;
}

void syncSnapshot(Snapshot& s, const void* address, size_t size) {
    auto p = static_cast<const uint8_t*>(address);
    for (size_t i = 0; i < s.sections.size(); ++i) {
        const DataSection& section = s.sections[i];
        // Goes byte by byte because the range may lie partly outside a section; such bytes are
        // skipped. Those copied no longer count as changes.
        for (size_t k = 0; k < size; ++k) {
            if (inside(p + k, section.start, section.size)) s.bytes[i][p + k - section.start] = static_cast<char>(p[k]);
        }
    }
}

std::vector<ChangedRange> changesSince(const Snapshot& s) {
    std::vector<ChangedRange> changes;
    for (size_t i = 0; i < s.sections.size(); ++i) {
        const DataSection& section = s.sections[i];
        const uint8_t* before = reinterpret_cast<const uint8_t*>(s.bytes[i].data());
        if (std::memcmp(before, section.start, section.size) == 0) continue;
        // Has no step of its own: k moves on by one over an equal byte, or jumps to the end of a
        // changed run. Old bytes 1 1 1 1 against 1 2 2 1 give one range at offset 1 with length 2.
        for (uint32_t k = 0; k < section.size;) {
            if (before[k] == section.start[k]) {
                ++k;
                continue;
            }
            uint32_t end = k;
            while (end < section.size && before[end] != section.start[end]) ++end;
            changes.push_back({section.start + k, end - k});
            k = end;
        }
    }
    return changes;
}

// Goes from the most specific description to the least. The section test comes late because
// records may lie in a writable section too, and would otherwise lose their names.
std::string describeAddress(const DrivenGauge& d, const void* address) {
    for (size_t i = 0; i < d.chain.size(); ++i) {
        ElementHeader* e = d.chain[i];
        if (!inside(address, e, elementRecordBytes(e->kind))) continue;
        auto offset = static_cast<uint32_t>(static_cast<const uint8_t*>(address) - reinterpret_cast<const uint8_t*>(e));
        std::string field = elementField(e, offset);
        return elementName(d, e) + " +" + std::to_string(offset) + (field.empty() ? "" : " " + field);
    }
    for (size_t i = 0; i < d.levelRecords.size(); ++i) {
        VarRecord* r = d.levelRecords[i];
        if (!inside(address, r, sizeof(VarRecord))) continue;
        auto offset = static_cast<uint32_t>(static_cast<const uint8_t*>(address) - reinterpret_cast<const uint8_t*>(r));
        return "gauge-level record " + std::to_string(i + 1) + " (token " + std::to_string(r->token) + ") +" +
               std::to_string(offset) + " " + fieldAt(kVarFields, std::size(kVarFields), offset);
    }
    const GaugeModule& m = d.module;
    if (inside(address, m.gauge, sizeof(GaugeHeader))) {
        return "GaugeHeader +" + std::to_string(static_cast<const uint8_t*>(address) - reinterpret_cast<const uint8_t*>(m.gauge));
    }
    if (inside(address, m.linkage, sizeof(Linkage))) return "Linkage";
    if (inside(address, m.importTable, sizeof(ImportTable))) return "ImportTable";
    for (const DataSection& s : writableSections(m.handle)) {
        if (inside(address, s.start, s.size)) {
            return s.name + "+" + hexText(static_cast<uint32_t>(static_cast<const uint8_t*>(address) - s.start)) +
                   " (rva " + hexText(s.rva + static_cast<uint32_t>(static_cast<const uint8_t*>(address) - s.start)) + ")";
        }
    }
    return hexText(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(address)));
}

// ------------------------------------------------------------------ values

uint64_t Rng::next() {
    // splitmix64: small, fast, and the same sequence on every platform.
    uint64_t z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

// Gives 0 to n - 1; n must not be 0, which would divide by zero.
uint32_t Rng::below(uint32_t n) { return static_cast<uint32_t>(next() % n); }

// Keeps the upper 53 bits, as many as a double holds exactly, so the result is at least 0 and
// stays below 1.
double Rng::unit() { return static_cast<double>(next() >> 11) * 0x1.0p-53; }

// The salt lets callers share one seed and still start from different states.
Rng seededRng(uint64_t seed, const std::string& salt) {
    uint64_t h = 1469598103934665603ull;  // FNV-1a of the salt, mixed with the seed
    for (unsigned char c : salt) h = (h ^ c) * 1099511628211ull;
    return Rng{seed ^ h};
}

double awkwardValue(Rng& rng) {
    auto sign = [&] { return rng.below(2) ? -1.0 : 1.0; };
    switch (rng.below(10)) {
    case 0:  // ordinary readings
        return (rng.unit() - 0.5) * 800.0;
    case 1:  // small integers, as flags and modes hold them
        return static_cast<double>(static_cast<int>(rng.below(5)) - 2);
    case 2:  // huge
        // Exponents run from 50 to 1023, the largest a finite double has.
        return sign() * std::ldexp(1.0 + rng.unit(), 50 + static_cast<int>(rng.below(974)));
    case 3:  // tiny
        return sign() * std::ldexp(1.0 + rng.unit(), -1022 + static_cast<int>(rng.below(900)));
    case 4: {  // denormal
        // Setting the lowest bit keeps the fraction from being zero, which would make the value a
        // plain zero.
        uint64_t bits = (rng.next() & 0x000FFFFFFFFFFFFFull) | 1;
        if (rng.below(2)) bits |= 0x8000000000000000ull;
        double v;
        std::memcpy(&v, &bits, sizeof v);
        return v;
    }
    case 5:
        return sign() * std::numeric_limits<double>::infinity();
    case 6: {  // NaNs of either sign, quiet or signalling, with payloads
        // With all exponent bits set, a zero fraction would mean infinity; the lowest bit prevents
        // that.
        uint64_t bits = 0x7FF0000000000000ull | (rng.next() & 0x000FFFFFFFFFFFFFull) | 1;
        if (rng.below(2)) bits |= 0x8000000000000000ull;
        double v;
        std::memcpy(&v, &bits, sizeof v);
        return v;
    }
    case 7: {  // any bit pattern
        uint64_t bits = rng.next();
        double v;
        std::memcpy(&v, &bits, sizeof v);
        return v;
    }
    case 8:
        // Multiplying by -1.0 gives -0.0, which equals 0.0 but has other bits.
        return sign() * 0.0;
    default: {  // edges: float limits, wrap points, the first integer a float cannot hold
        // 3.5e38 lies just above FLT_MAX, 16777217 is 2^24 + 1 and becomes 16777216 as a float,
        // and the last three lie just outside the signed and unsigned 32-bit ranges.
        const double edges[] = {DBL_MAX, -DBL_MAX, FLT_MAX, -FLT_MAX, 3.5e38, -3.5e38, 16777217.0,
                                359.999, 360.0, -360.0, 720.5, 1e300, -1e300, DBL_MIN, 4.9e-324,
                                2147483648.0, -2147483649.0, 4294967296.0};
        return edges[rng.below(std::size(edges))];
    }
    }
}

std::string valueText(double value) {
    // The C libraries differ on a NaN's sign ("nan", "-nan"); one form for both builds.
    if (std::isnan(value)) return "nan";
    char text[40];
    // 17 significant digits tell any two different finite doubles apart, and the longest such
    // text, 24 characters, fits the buffer.
    std::snprintf(text, sizeof text, "%.17g", value);
    return text;
}
