/*
 * Turns a module path and an optional manifest into the input the rules work from. A module the
 * manifest does not list keeps its defaults, with bindingKnown false.
 */
#include <filesystem>

#include "driver.h"
#include "rules.h"

namespace {

// One past the last kind: it bounds the search below and doubles as its result for an unknown
// name.
constexpr uint32_t kKnownKinds = kSprite + 1;

uint32_t kindNamed(const std::string& name) {
    for (uint32_t kind = 0; kind < kKnownKinds; ++kind) {
        if (name == elementKindName(kind)) return kind;
    }
    return kKnownKinds;  // matches no element a rule looks at
}

}  // namespace

ModuleUnderTest moduleUnderTest(const std::string& path, const GaugeManifest* manifest) {
    ModuleUnderTest m;
    m.path = absoluteModulePath(path);
    m.name = fileStem(path);
    const ManifestGauge* entry = manifest != nullptr ? manifestEntryFor(*manifest, m.name) : nullptr;
    if (entry == nullptr) return m;
    m.bindingKnown = true;
    m.hasSoundBinding = entry->soundBinding;
    for (const ManifestException& e : entry->callbackExceptions) {
        m.exceptions.push_back({kindNamed(e.elementKind), e.marksFlags, e.sendsEvents, e.writesLevelToken});
    }
    return m;
}

bool manifestBeside(const std::string& modulePath, GaugeManifest* manifest, std::string* error) {
    error->clear();
    std::string full = absoluteModulePath(modulePath);
    size_t slash = full.find_last_of("/\\");
    // The slash is kept, so a full path C:\g\navdisc.gau gives C:\g\gauges.json; a path without a
    // separator gives the bare file name.
    std::string path = (slash == std::string::npos ? std::string() : full.substr(0, slash + 1)) + "gauges.json";
#ifdef _WIN32
    if (GetFileAttributesA(path.c_str()) == INVALID_FILE_ATTRIBUTES) return false;
#else
    std::error_code failed;
    if (!std::filesystem::exists(path, failed)) return false;
#endif
    return readManifest(path, manifest, error);
}
