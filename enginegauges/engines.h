// The engine gauges: one needle over a small dial each, built once per
// module; ENGINE_GAUGE, the module's name, picks its row of the table.
#pragma once

#include <array>
#include <string_view>

#include "geometry.h"
#include "records.h"
#include "value.h"

#ifndef ENGINE_GAUGE
#error "build once per module with ENGINE_GAUGE=\"<module name>\""
#endif

// What its needle shows of the host's value.
enum class Reading {
    kClamped,             // the value, held within [lowest, highest]
    kCelsiusFromRankine,  // degrees Rankine as degrees Celsius, not clamped
};

struct EngineGauge {
    const char* name;
    uint32_t token;
    uint32_t needle_flags;
    uint32_t face_flags;
    Point pivot;
    Point offset;
    const ScalePoint* scale;  // where the face puts its marks
    uint32_t scale_count;
    Reading reading;
    double lowest = 0.0;
    double highest = 0.0;
};

namespace engines {

namespace oil = geometry::lubedial;
namespace rpm = geometry::spooldial;
namespace egt = geometry::heatdial;

// The oil scale runs to the mark labelled 10, but the needle stops at the one
// labelled 6; the RPM needle stops on the scale's last mark; each EGT face
// has its own marks.
constexpr double kOilScaleEnd = 1000.0;
constexpr double kHighestOil = 600.0;
constexpr double kHighestRpm = 100.0;
static_assert(oil::kScale.back().value == kOilScaleEnd);
static_assert(rpm::kScale.front().value == 0.0 && rpm::kScale.back().value == kHighestRpm);

constexpr EngineGauge oilGauge(const char* name, uint32_t token) {
    return {.name = name, .token = token, .needle_flags = kImageFlagsWithBit14, .face_flags = kImageFlagsWithBit14,
            .pivot = oil::kPivot, .offset = oil::kOffset, .scale = oil::kScale.data(),
            .scale_count = oil::kScale.size(), .reading = Reading::kClamped, .highest = kHighestOil};
}

constexpr EngineGauge rpmGauge(const char* name, uint32_t token) {
    return {.name = name, .token = token, .needle_flags = kImageFlagsDefault, .face_flags = kImageFlagsWithBit14,
            .pivot = rpm::kPivot, .offset = rpm::kOffset, .scale = rpm::kScale.data(),
            .scale_count = rpm::kScale.size(), .reading = Reading::kClamped, .highest = kHighestRpm};
}

constexpr EngineGauge egtGauge(const char* name, uint32_t token, const std::array<ScalePoint, 3>& scale) {
    return {.name = name, .token = token, .needle_flags = kImageFlagsDefault, .face_flags = kImageFlagsWithBit14,
            .pivot = egt::kPivot, .offset = egt::kOffset, .scale = scale.data(), .scale_count = scale.size(),
            .reading = Reading::kCelsiusFromRankine};
}

constexpr EngineGauge kTable[] = {
    oilGauge("lubedial1", 562),
    oilGauge("lubedial2", 572),
    rpmGauge("spooldial1", 626),
    rpmGauge("spooldial2", 645),
    egtGauge("heatdial1", 567, egt::kEngineScales[0]),
    egtGauge("heatdial2", 577, egt::kEngineScales[1]),
};

constexpr const EngineGauge* find(std::string_view name) {
    for (const EngineGauge& g : kTable) {
        if (name == g.name) return &g;
    }
    return nullptr;
}
static_assert(find(ENGINE_GAUGE) != nullptr, "ENGINE_GAUGE names no row of the table");

}  // namespace engines

inline constexpr EngineGauge kEngine = *engines::find(ENGINE_GAUGE);

// The writable copy of the row's scale that the needle's record points at.
template <uint32_t N>
constexpr std::array<ScalePoint, N> scaleOf(const EngineGauge& g) {
    std::array<ScalePoint, N> copy = {};
    for (uint32_t i = 0; i < N; ++i) copy[i] = g.scale[i];
    return copy;
}

// The host reports degrees Rankine; the EGT dial reads degrees Celsius, with
// the ice point taken as 273.0.
inline constexpr double kRankinePerKelvin = 1.8;
inline constexpr double kCelsiusOffset = 273.0;

inline double engineReading(double value) {
    if constexpr (kEngine.reading == Reading::kCelsiusFromRankine) {
        return value / kRankinePerKelvin - kCelsiusOffset;
    } else {
        return clampToRange(value, kEngine.lowest, kEngine.highest);
    }
}
