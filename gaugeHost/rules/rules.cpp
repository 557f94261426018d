/*
 * Holds the table of rules and turns what the checks find into verdicts. A check collects its
 * faults in a Faults, and report() joins them with the rule's message and hands them to the sink,
 * where an empty collection means a pass. The helpers for opening and closing a module and for
 * drawing frame values give the checks a common start and end. checkModule runs the record rules
 * first, because the others need a module that could be walked.
 */
#include "rules.h"

#include "checks.h"
#include "soundstandin.h"

namespace {

// An id here must match the string a check passes to report(), which looks it up at run time. A
// message may hold one "{}", since only the first is filled in.
const std::vector<Rule> kRules = {
    {"module.loads", "loads and exports Linkage and ImportTable"},
    {"module.runs-to-the-end", "its checks run to their end: no crash, hang or exit takes their process down"},
    {"exports.linkage-and-import-table", "exports Linkage @1 and ImportTable @2 as data, library name {}"},
    {"imports.system-libraries", "imports only libraries that Windows carries"},
    {"records.fixed-words", "Linkage, ImportTable and GaugeHeader hold their fixed words"},
    {"records.pointers-inside-image", "every pointer lies inside the image, every callback in code"},
    {"chain.ends-root-first", "element chain ({} elements) ends, root first"},
    {"bitmaps.standard-format",
     "every bitmap an element draws exists as an 8-bit 256-colour bitmap, language 1033"},
    {"scale.counts-within-tables", "needle scale counts stay within their tables"},
    {"mouse.list-shape", "mouse list ({} entries) has the shape the host reads"},
    {"calls.entry-and-module-functions",
     "entry point, module_init and module_deinit keep their conventions and change nothing"},
    {"service.stack-balanced", "service callback keeps its convention at codes 4, 6, 10 and 12"},
    {"values.survive-any-input",
     "value callbacks survive random, huge, tiny, denormal, infinite and NaN values ({})"},
    {"values.stack-balanced", "value callbacks keep the stack and return one 64-bit float"},
    {"values.flag-conventions", "value callbacks keep the flag conventions"},
    {"values.text-in-buffer", "string texts end with a NUL inside the buffer and nothing is written past it"},
    {"values.write-own-element", "value callbacks write nothing outside their own element and buffer"},
    {"values.no-host-calls", "value callbacks call no host operation{}"},
    {"values.selected-icons-exist", "icon images that the values select exist"},
    {"mouse.click-sends-one-event",
     "mouse callbacks ({} areas) keep the stack, return 0 and send one event with parameter 0"},
    {"service.other-codes-inert", "service codes outside 4, 6, 10 and 12 change nothing and call nothing"},
    {"sound.binds-library", "binds the sound library"},
    {"sound.no-binding", "has no sound binding"},
    {"sound.no-binding-no-library-calls", "calls no library function whether or not a sound library is there"},
    {"sound.present", "sound library present: one reference from initialisation to shutdown, TerminateSounds once"},
    {"sound.absent", "sound library absent: works, looks again at every update, releases nothing"},
    {"sound.appearing-later", "sound library appearing later: taken once, released once"},
    {"sound.without-terminate", "sound library without TerminateSounds: works, nothing called, released"},
    {"sound.held-by-another-after-init",
     "sound library loaded by another module after initialisation: not taken, not released"},
    {"sound.held-by-another-before-init",
     "sound library loaded by another module before initialisation: own reference taken and dropped"},
    {"life.load-cycles",
     "loaded, driven, a thread started and ended, and unloaded {} times: entry point without fault, "
     "no reference left behind, the same results every time"},
    {"life.relocated", "loaded at another address than its preferred one, gives the same frames"},
    {"together.one-reference-each",
     "each module holds exactly its one sound-library reference from initialisation to shutdown"},
    {"together.library-lifetime", "the sound library stays loaded until the last module shuts down, and then goes"},
    {"together.terminate-each", "each module calls TerminateSounds once at its own shutdown"},
    {"together.same-results", "every module gives the same results together as alone ({} frames)"},
};

}  // namespace

// The pointer leads into the constant table, so a RuleResult may keep it; an unknown id gives
// null.
const Rule* ruleNamed(const std::string& id) {
    for (const Rule& r : kRules) {
        if (id == r.id) return &r;
    }
    return nullptr;
}

// The key alone decides what counts as the same fault. Adding "crash" with detail "token 5" and
// then with "token 9" leaves one entry, "crash (token 5)", with count 2.
void Faults::add(const std::string& key, const std::string& detail) {
    auto found = byKey.find(key);
    if (found != byKey.end()) {
        ++entries[found->second].count;
        return;
    }
    // Stores the index the new entry is about to get, so this must come before the push_back.
    byKey[key] = entries.size();
    entries.push_back({detail.empty() ? key : key + " (" + detail + ")", 1});
}

// An id missing from the table is still reported, with the id as its title and a null rule. The
// figure is dropped when the message has no "{}".
void report(const RuleSink& sink, const char* id, const Faults& faults, const std::string& figure) {
    const Rule* rule = ruleNamed(id);
    std::string title = rule != nullptr ? rule->message : id;
    if (size_t at = title.find("{}"); at != std::string::npos) title.replace(at, 2, figure);
    sink({rule, title, faults});
}

// The null rule marks the result as a note; its empty faults make passed() true, so a sink has to
// look at the rule first.
void note(const RuleSink& sink, const std::string& text) { sink({nullptr, text, {}}); }

// The first exception listed for a kind wins; null means the usual conventions apply in full.
const CallbackException* exceptionFor(const ModuleUnderTest& m, const ElementHeader* element) {
    for (const CallbackException& e : m.exceptions) {
        if (element->kind == e.kind) return &e;
    }
    return nullptr;
}

// A failure to open becomes a fault of the rule being checked, so the caller only has to stop.
bool openForCheck(const ModuleUnderTest& m, DrivenGauge* driven, Faults& faults) {
    std::string error;
    if (openModule(m.path, driven, &error)) return true;
    faults.add(error);
    return false;
}

// The module closes while the check's sound offer still stands. Only then are the offer, leftover
// references and the terminate count reset, so that the next check does not inherit them.
void closeAfterCheck(DrivenGauge* driven) {
    closeModule(driven);
    offerSound(SoundOffer::Absent);
    releaseLeftoverSound();
    resetSoundTerminateCalls();
}

// The generator is seeded from the seed, module name and frame number, so a frame can be repeated
// without driving the ones before it. Values are drawn in token order, so the same tokens in
// another order get other values.
TokenValues frameValues(const std::vector<uint32_t>& tokens, uint64_t seed, const std::string& module,
                        uint32_t frame) {
    Rng rng = seededRng(seed, module + "#" + std::to_string(frame));
    TokenValues values;
    for (uint32_t token : tokens) {
        // Token 0 and repeats draw nothing: tokens 5, 0, 5, 9 take two values, one for 5 and one
        // for 9.
        if (token != 0 && !values.count(token)) values[token] = awkwardValue(rng);
    }
    return values;
}

void checkModule(ModuleUnderTest& m, const RuleOptions& options, const RuleSink& sink) {
    checkStatic(m, sink);
    // checkStatic sets this flag; without it the later checks would drive a module whose records
    // could not be followed.
    if (!m.loads) return;
    checkCalls(m, options, sink);
    checkSound(m, options, sink);
    checkCycles(m, options, sink);
    checkRelocated(m, options, sink);
}
