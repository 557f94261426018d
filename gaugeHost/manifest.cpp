// The JSON library reports a wrong type by throwing, so this file alone is
// built with exceptions, and none leaves it.
#include "manifest.h"

#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

namespace {

using nlohmann::json;

// Throws on a bad key or a value that is not a number; readManifest turns either into its error
// text.
ManifestValues valuesOf(const json& set) {
    ManifestValues values;
    for (const auto& [token, value] : set.items()) {
        // Ten digits are enough for 4294967295 and too few to overflow stoull, so "4294967296"
        // converts and is then refused by the range test. The digit test also keeps out signs and
        // spaces, which stoull would accept.
        bool digits = !token.empty() && token.size() <= 10 &&
                      token.find_first_not_of("0123456789") == std::string::npos;
        unsigned long long t = digits ? std::stoull(token) : 0;
        if (!digits || t > 0xFFFFFFFFull) throw std::invalid_argument("token \"" + token + "\" is not a 32-bit number");
        values[static_cast<uint32_t>(t)] = value.get<double>();
    }
    return values;
}

// at() throws on a missing key and get() on a wrong type, so these fields are required; only
// previews, panel and the panel's set may be absent.
ManifestGauge gaugeOf(const json& g) {
    ManifestGauge gauge;
    gauge.name = g.at("name").get<std::string>();
    gauge.folder = g.at("folder").get<std::string>();
    gauge.module = g.at("module").get<std::string>();
    gauge.soundBinding = g.at("soundBinding").get<bool>();
    for (const json& e : g.at("callbackExceptions")) {
        gauge.callbackExceptions.push_back({e.at("elementKind").get<std::string>(), e.at("marksFlags").get<bool>(),
                                            e.at("sendsEvents").get<bool>(), e.at("writesLevelToken").get<uint32_t>()});
    }
    for (const json& p : g.value("previews", json::array())) {
        gauge.previews.push_back({p.at("state").get<std::string>(), valuesOf(p.at("set"))});
    }
    if (g.contains("panel")) {
        gauge.inPanel = true;
        gauge.panelPlace = g["panel"].at("place").get<int>();
        gauge.panelSet = valuesOf(g["panel"].value("set", json::object()));
    }
    return gauge;
}

}  // namespace

bool readManifest(const std::string& path, GaugeManifest* manifest, std::string* error) {
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        *error = "cannot read the manifest " + path;
        return false;
    }
    std::stringstream text;
    text << file.rdbuf();
    // The last argument makes bad JSON come back as a discarded value instead of an exception,
    // since this call stands outside the try.
    json doc = json::parse(text.str(), nullptr, false);
    if (doc.is_discarded()) {
        *error = path + " is not JSON";
        return false;
    }
    try {
        // Filled apart and moved out only when complete, so a throw halfway leaves the caller's
        // manifest as it was.
        GaugeManifest read;
        for (const json& g : doc.at("gauges")) read.gauges.push_back(gaugeOf(g));
        *manifest = std::move(read);
        return true;
    } catch (const std::exception& e) {
        *error = path + " is not a gauge manifest: " + e.what();
        return false;
    }
}

// The result points into the manifest's vector and lasts only while that stays unchanged. With
// duplicate names the first wins.
const ManifestGauge* manifestEntryFor(const GaugeManifest& manifest, const std::string& moduleName) {
    for (const ManifestGauge& g : manifest.gauges) {
        if (g.name == moduleName) return &g;
    }
    return nullptr;
}
