// The gauge manifest the build writes beside the modules (gauges.json):
// what the project knows of each of its gauges, so that no shared code
// names one. A module that is in no manifest has no declared facts.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

// Host variables by token, as a preview or the panel sets them.
using ManifestValues = std::map<uint32_t, double>;

// A deliberate departure from the value-callback conventions.
struct ManifestException {
    std::string elementKind;  // "string", "needle", ... (elementKindName)
    bool marksFlags = true;
    bool sendsEvents = false;
    uint32_t writesLevelToken = 0;  // 0: writes none
};

struct ManifestPreview {
    std::string state;
    ManifestValues set;
};

struct ManifestGauge {
    std::string name;    // module name = file stem
    std::string folder;  // source folder relative to the repository
    std::string module;  // file name relative to the manifest's folder
    bool soundBinding = true;
    std::vector<ManifestException> callbackExceptions;
    std::vector<ManifestPreview> previews;
    bool inPanel = false;
    int panelPlace = 0;  // 1-based place in the panel sheet
    ManifestValues panelSet;
};

struct GaugeManifest {
    std::vector<ManifestGauge> gauges;
};

// Reads and checks the manifest; false, with `error` saying what is wrong, for
// a file that is missing, not JSON, or not of the agreed schema.
bool readManifest(const std::string& path, GaugeManifest* manifest, std::string* error);
const ManifestGauge* manifestEntryFor(const GaugeManifest& manifest, const std::string& moduleName);
