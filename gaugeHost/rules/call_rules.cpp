// The calls a host makes into a module: the entry point and module
// functions, the service callback at its four codes and at every other code,
// every value callback under seeded rounds of awkward values, and every
// mouse callback. Each call is guarded and stack-checked, and the module's
// writable data is compared before and after it.
#include <cmath>
#include <cstring>
#include <set>

#include "bitmap.h"
#include "call.h"
#include "fakehost.h"
#include "libcalls.h"
#include "pe.h"
#include "peformat.h"
#include "checks.h"
#include "soundstandin.h"

namespace {

// The reasons a library entry point is called with when a thread starts and ends.
constexpr uint32_t kDllThreadAttach = 2, kDllThreadDetach = 3;


// The round travels as the detail, apart from the fault text, so the same fault reads the same in
// whatever round it occurs.
std::string roundText(uint32_t round) { return "first in round " + std::to_string(round); }

// Names every byte range a call changed in the module's data; empty when it changed nothing.
void reportChanges(const DrivenGauge& d, const Snapshot& before, const std::string& who, Faults& f,
                   const std::string& detail = "") {
    for (const ChangedRange& r : changesSince(before)) {
        f.add(who + " changed " + describeAddress(d, r.start) +
                  (r.size > 1 ? " (" + std::to_string(r.size) + " bytes)" : ""),
              detail);
    }
}

// Names one call, the first in this order with a count above zero. FreeLibrary is what remains, so
// the caller must know that the total is not 0.
const char* libraryCallName(const LibraryCallCounts& c) {
    if (c.loadLibrary) return "LoadLibraryA";
    if (c.getModuleHandle) return "GetModuleHandleA";
    if (c.getProcAddress) return "GetProcAddress";
    return "FreeLibrary";
}

// ------------------------------------------------- entry point and functions

void checkEntryAndModuleFunctions(const ModuleUnderTest& m, Faults& f) {
    DrivenGauge d;
    if (!openForCheck(m, &d, f)) return;
    // Compared once, after the last call below, so a change cannot be tied to one of the
    // functions; the messages name them together.
    Snapshot before = takeSnapshot(d.module.handle);
    fakeHost().calls.clear();
    const Linkage& l = *d.module.linkage;
    struct Plain {
        const char* name;
        const void* function;
    };
    for (Plain p : {Plain{"module_init", codeAddress(l.module_init)}, Plain{"module_deinit", codeAddress(l.module_deinit)}}) {
        CallResult r = callModule(d, p.name, p.function, {}, false);
        // The hint about arguments and cleanup suits a call that came back in a bad state, not one
        // that never returned, so the two cases are worded apart.
        if (!r.returned) {
            f.add(faultInModule(r.fault));
        } else if (!r.ok()) {
            f.add(faultInModule(r.fault) + "; it takes no arguments and the caller cleans up");
        }
    }
    const void* entry = entryPointOf(d.module.handle);
    if (entry == nullptr) f.add("has no library entry point");
    for (uint32_t reason : {kDllThreadAttach, kDllThreadDetach}) {
        if (entry == nullptr) break;
        std::string call = "entry point, reason " + std::to_string(reason);
        // These are the three arguments of a library entry point: the module handle, the reason
        // and a reserved value.
        CallResult r = callModule(d, call, entry, {word(d.module.handle), reason, 0}, false);
        if (!r.ok()) f.add(faultInModule(r.fault));
        // eax carries the return value, which means something only if the call came back.
        if (r.returned && r.outcome.eax != 1) f.add(call + " returned " + std::to_string(r.outcome.eax) + ", not 1");
    }
    reportChanges(d, before, "module_init, module_deinit or the entry point", f);
    if (!fakeHost().calls.empty()) f.add("module_init, module_deinit or the entry point called the host");
    closeAfterCheck(&d);
}

// ---------------------------------------------------------- service callback

void checkServiceLife(const ModuleUnderTest& m, Faults& f) {
    DrivenGauge d;
    if (!openForCheck(m, &d, f)) return;
    offerSound(SoundOffer::Full);
    // One whole life from init to shutdown. It includes a draw straight after another draw and an
    // update after a draw, so neither may depend on strict alternation.
    for (uint32_t code : {kServiceInit, kServiceUpdate, kServiceDraw, kServiceDraw, kServiceUpdate, kServiceShutdown}) {
        fakeHost().calls.clear();
        std::string fault = callService(d, code);
        if (!fault.empty()) {
            f.add(fault);
            // The recorded host calls of a faulting code are not judged, but the later codes still
            // run, shutdown included.
            continue;
        }
        for (const HostCall& call : fakeHost().calls) {
            // Reading variables through refreshVar is allowed during an update. The same slot
            // under another code is a fault, and so is any other slot under every code.
            if (code == kServiceUpdate && call.slot == kHostSlotRefreshVar) continue;
            f.add("service code " + std::to_string(code) + " called host slot " + std::to_string(call.slot));
        }
    }
    closeAfterCheck(&d);
}

void checkOtherServiceCodes(const ModuleUnderTest& m, const RuleOptions& o, Faults& f) {
    DrivenGauge d;
    if (!openForCheck(m, &d, f)) return;
    offerSound(SoundOffer::Full);
    // Init and a frame come first, so the codes below reach a gauge that is already running and
    // has state to disturb.
    if (std::string fault = callService(d, kServiceInit); !fault.empty()) f.add(fault);
    driveFrame(d, {});
    std::vector<uint32_t> codes = {0, 1, 2, 3, 5, 7, 8, 9, 11, 13, 14, 100, 255, 0x80000000u, 0xFFFFFFFFu};
    // The suffix differs from the one stress uses, so the two checks seed their generators
    // differently.
    Rng rng = seededRng(o.seed, m.name + "/codes");
    for (int i = 0; i < 4; ++i) {
        uint32_t code = static_cast<uint32_t>(rng.next());
        // A random code may hit one of the four real ones, which have work to do and would be
        // reported for it. Such a code is dropped, so between 15 and 19 codes are sent.
        if (code != kServiceInit && code != kServiceUpdate && code != kServiceDraw && code != kServiceShutdown) {
            codes.push_back(code);
        }
    }
    for (uint32_t code : codes) {
        // Snapshot, host calls and library counts start afresh for each code, so whatever is found
        // belongs to that code alone.
        Snapshot before = takeSnapshot(d.module.handle);
        fakeHost().calls.clear();
        resetLibraryCalls();
        std::string fault = callService(d, code, static_cast<uint32_t>(rng.next()));
        std::string who = "service code " + std::to_string(code);
        if (!fault.empty()) f.add(fault);
        reportChanges(d, before, who, f);
        if (!fakeHost().calls.empty()) f.add(who + " called the host");
        if (libraryCalls().total() != 0) f.add(who + " called " + libraryCallName(libraryCalls()));
    }
    // The result is not looked at here; checkServiceLife reports faults of the shutdown code.
    callService(d, kServiceShutdown);
    closeAfterCheck(&d);
}

// ------------------------------------------------------------ mouse areas

void checkMouseCallbacks(const ModuleUnderTest& m, Faults& f, int* clickAreas) {
    DrivenGauge d;
    if (!openForCheck(m, &d, f)) return;
    offerSound(SoundOffer::Full);
    callService(d, kServiceInit);
    driveFrame(d, {});
    // The index into this list names the area in the messages and is also what runClick takes, so
    // areas of other kinds are skipped below without renumbering.
    std::vector<MouseArea*> areas = mouseAreas(d.module.gauge);
    for (size_t i = 0; i < areas.size(); ++i) {
        const MouseArea& a = *areas[i];
        if (a.kind != kMouseChild) continue;
        ++*clickAreas;
        std::string who = "mouse area " + std::to_string(i);
        uint32_t firstEvent = 0;
        // The second click shows whether the area repeats its event: the first click stores it and
        // the second is compared with it.
        for (int click = 0; click < 2; ++click) {
            // The centre of the box: x 10 and width 20 give 20.
            Point point = {a.box.x + a.box.width / 2, a.box.y + a.box.height / 2};
            Snapshot before = takeSnapshot(d.module.handle);
            fakeHost().calls.clear();
            CallResult r = runClick(d, i, point);
            if (!r.returned) {
                f.add(faultInModule(r.fault));
                // Leaves out the second click on an area whose first did not return; the next area
                // is still tried.
                break;
            }
            const CallOutcome& out = r.outcome;
            if (!r.ok()) f.add(faultInModule(r.fault));
            // Shown as a signed number, so 0xFFFFFFFF reads as -1.
            if (out.eax != 0) f.add(who + " returned " + std::to_string(static_cast<int32_t>(out.eax)) + ", not 0");
            const auto& calls = fakeHost().calls;
            // The size is tested first, so calls[0] is read only when there is exactly one call.
            if (calls.size() != 1 || calls[0].slot != kHostSlotSendEvent) {
                f.add(who + " made " + std::to_string(calls.size()) + " host calls, not one sendEvent");
            } else {
                if (calls[0].parameter != 0) f.add(who + " sent its event with parameter " + std::to_string(calls[0].parameter));
                if (click == 0) firstEvent = calls[0].event;
                if (click == 1 && calls[0].event != firstEvent) f.add(who + " sent a different event on its second click");
            }
            reportChanges(d, before, who, f);
        }
    }
    callService(d, kServiceShutdown);
    closeAfterCheck(&d);
}

// ------------------------------------------------------------------ stress

struct StressFaults {
    Faults crashes, convention, flags, text, writes, hostCalls, icons;
    size_t calls = 0;
};

// Whether a changed byte is one the callback may write: bytes of image_flags
// words (judged by the flag rule instead) and a documented level record value.
bool mayChange(const DrivenGauge& d, const CallbackException* exception, const uint8_t* byte) {
    for (ElementHeader* e : d.chain) {
        // The flags of every element in the chain pass here, not just the callback's own, because
        // checkFlags compares them all.
        auto flags = reinterpret_cast<const uint8_t*>(&e->image_flags);
        if (byte >= flags && byte < flags + sizeof e->image_flags) return true;
    }
    // A writesLevelToken of 0 means no level write is documented. Leaving here also keeps it from
    // matching records whose token is 0.
    if (exception == nullptr || exception->writesLevelToken == 0) return false;
    for (VarRecord* r : d.levelRecords) {
        auto value = reinterpret_cast<const uint8_t*>(&r->value);
        if (r->token == exception->writesLevelToken && byte >= value && byte < value + sizeof r->value) return true;
    }
    return false;
}

// Reports the bytes a callback changed without leave, joining neighbours into one fault. Snapshot
// must hold the state just before the call.
void checkWrites(const DrivenGauge& d, Snapshot& snapshot, const CallbackException* exception, const std::string& who,
                 uint32_t round, Faults& f) {
    for (const ChangedRange& r : changesSince(snapshot)) {
        for (uint32_t k = 0; k < r.size; ++k) {
            if (mayChange(d, exception, r.start + k)) continue;
            // Extends the run up to the next permitted byte. In a range of 8 with bytes 2 to 5
            // permitted, bytes 0 to 1 and 6 to 7 become two faults of 2 bytes each.
            uint32_t end = k;
            while (end < r.size && !mayChange(d, exception, r.start + end)) ++end;
            f.add(who + " wrote " + describeAddress(d, r.start + k) +
                      (end - k > 1 ? " (" + std::to_string(end - k) + " bytes)" : ""),
                  roundText(round));
            // The loop's own increment then steps over the byte at end, which is either permitted
            // or past the range.
            k = end;
        }
        // Takes the changed bytes into the snapshot, permitted ones included, so the next callback
        // is not blamed for them.
        syncSnapshot(snapshot, r.start, r.size);
    }
}

void checkFlags(const DrivenGauge& d, const std::vector<uint32_t>& before, const ElementHeader* own, bool marks,
                const std::string& who, uint32_t round, Faults& f) {
    // before runs parallel to d.chain, one word per element in the same order, so the chain must
    // not change between the copy and this check.
    for (size_t k = 0; k < d.chain.size(); ++k) {
        bool isOwn = d.chain[k] == own;
        if (const char* fault = imageFlagsFault(before[k], d.chain[k]->image_flags, isOwn, marks)) {
            std::string text = isOwn ? who + " " + fault : who + " changed the image_flags of " + elementName(d, d.chain[k]);
            f.add(text, roundText(round));
        }
    }
}

// One value callback in one round, with everything it must keep checked.
void stressCall(DrivenGauge& d, const ModuleUnderTest& m, ElementHeader* e, const ElementCallback& c, uint32_t round,
                Rng& rng, TextBuffer& buffer, Snapshot& snapshot, std::map<ElementHeader*, std::set<uint32_t>>& selected,
                StressFaults& sf) {
    // May be null, which means the callback has no documented exception and the plain rules apply.
    const CallbackException* exception = exceptionFor(m, e);
    std::string who = callbackName(d, e, c.field);
    std::string inputs;
    // A record without a token holds 0.0 from a host; half the rounds keep to that.
    bool asFromHost = true;
    for (const ElementSource& s : sourcesOf(e)) {
        // The random draw happens only for a record without a token. Swapping the two conditions
        // would shift the sequence and change the values a given seed produces.
        bool keepZero = s.record->token == 0 && rng.below(2) == 0;
        s.record->value = keepZero ? 0.0 : awkwardValue(rng);
        // Once a record without a token holds anything but 0.0, the inputs are no longer ones a
        // host could give, and the icon check at the end is skipped.
        asFromHost = asFromHost && (s.record->token != 0 || s.record->value == 0.0);
        inputs += std::string(inputs.empty() ? "" : ", ") + s.field + " " + valueText(s.record->value);
    }
    // Prepared anew for each call, since the terminator and guard checks afterwards have to speak
    // of this call alone.
    if (e->kind == kString) reinterpret_cast<StringElement*>(e)->text_buffer = prepareTextBuffer(buffer);
    // The inputs and the buffer pointer were just written from here, so they go into the snapshot
    // first; otherwise checkWrites would count them as the callback's writes.
    syncSnapshot(snapshot, e, elementRecordBytes(e->kind));
    std::vector<uint32_t> flagsBefore;
    for (ElementHeader* k : d.chain) flagsBefore.push_back(k->image_flags);
    fakeHost().calls.clear();

    ++sf.calls;
    std::string detail = roundText(round) + ", " + inputs;
    CallResult r = runValueCallback(d, e, c);
    if (!r.returned) {
        sf.crashes.add(faultInModule(r.fault), detail);
        // A call that broke off may have written part of its data. The new snapshot lets the next
        // callback start clean, and the return skips checks that need a finished call.
        snapshot = takeSnapshot(d.module.handle);
        return;
    }
    const CallOutcome& out = r.outcome;
    if (!r.ok()) sf.convention.add(faultInModule(r.fault));
    // A floating-point result is returned in st0, so exactly one value has to remain: with none
    // there is no result, and leftovers would fill the eight registers over later calls.
    if (!out.leftOneFloat()) sf.convention.add(who + " did not leave one 64-bit float on the x87 stack");
    // Marking the flags is expected by default; only a documented exception can lift it.
    bool marks = exception == nullptr || exception->marksFlags;
    checkFlags(d, flagsBefore, e, marks, who, round, sf.flags);
    checkWrites(d, snapshot, exception, who, round, sf.writes);
    if (e->kind == kString) {
        if (!textTerminated(buffer)) {
            sf.text.add(who + " left no NUL inside the " + std::to_string(kHostTextBufferBytes) + "-byte buffer", detail);
        }
        if (!textGuardsIntact(buffer)) sf.text.add(who + " wrote outside the text buffer", detail);
    }
    for (const HostCall& call : fakeHost().calls) {
        // A documented exception excuses sent events but not refreshVar, which is a fault in any
        // value callback.
        if (call.slot == kHostSlotSendEvent && exception != nullptr && exception->sendsEvents) continue;
        sf.hostCalls.add(who + (call.slot == kHostSlotRefreshVar ? " called refreshVar" : " sent event " + hexText(call.event)));
    }
    // The images a host would select: from values a host could have given.
    if (e->kind == kIcon && asFromHost && std::isfinite(out.st0) && out.st0 >= 0.0) {
        auto* icon = reinterpret_cast<IconElement*>(e);
        double index = std::floor(out.st0);
        // The comparison is made in floating point before the cast, so a huge value is never
        // converted. With an icon_count of 3, 2.7 selects image 2 and 3.0 selects none.
        if (index < icon->icon_count) selected[e].insert(static_cast<uint32_t>(index));
    }
}

void stress(const ModuleUnderTest& m, const RuleOptions& o, StressFaults& sf) {
    DrivenGauge d;
    if (!openForCheck(m, &d, sf.crashes)) return;
    offerSound(SoundOffer::Full);
    if (std::string f = callService(d, kServiceInit); !f.empty()) sf.crashes.add(f);
    // The level records have to be known before the rounds start: their tokens get values in each
    // round, and mayChange looks the records up.
    if (CallResult r = learnLevelRecords(d); !r.ok()) sf.crashes.add(faultInModule(r.fault));
    std::vector<uint32_t> levelTokens;
    for (VarRecord* r : d.levelRecords) levelTokens.push_back(r->token);
    Rng rng = seededRng(o.seed, m.name + "/stress");
    ModuleFacing<TextBuffer> buffer;
    std::map<ElementHeader*, std::set<uint32_t>> selected;
    for (uint32_t round = 1; round <= o.rounds; ++round) {
        fakeHost().values.clear();
        for (uint32_t token : levelTokens) {
            // A token of 0 names no variable, so the host is given no value for it.
            if (token != 0) fakeHost().values[token] = awkwardValue(rng);
        }
        fakeHost().calls.clear();
        if (std::string f = callService(d, kServiceUpdate); !f.empty()) sf.crashes.add(f, roundText(round));
        // Taken after the update, so what the update wrote is not charged to the value callbacks
        // that follow.
        Snapshot snapshot = takeSnapshot(d.module.handle);
        for (ElementHeader* e : d.chain) {
            for (const ElementCallback& c : valueCallbacksOf(e)) {
                stressCall(d, m, e, c, round, rng, *buffer, snapshot, selected, sf);
            }
            if (e->kind == kString) {
                auto* string = reinterpret_cast<StringElement*>(e);
                // The buffer is withdrawn once the element's callbacks are done, so the draw below
                // does not see it. The sync keeps this write from being charged to the next
                // callback.
                string->text_buffer = nullptr;
                syncSnapshot(snapshot, &string->text_buffer, sizeof string->text_buffer);
            }
        }
        if (std::string f = callService(d, kServiceDraw); !f.empty()) sf.crashes.add(f, roundText(round));
    }
    if (std::string f = callService(d, kServiceShutdown); !f.empty()) sf.crashes.add(f);
    // Runs after the rounds, when the sets have merged repeated indexes, so each image is looked
    // up once. It has to come before closeAfterCheck, because the bitmaps are read from the loaded
    // module.
    runChecked(sf.icons, [&] {
        for (auto& [element, indices] : selected) {
            for (uint32_t i : indices) {
                // Images are numbered on from the element's resource_id: with an id of 200, index
                // 3 needs bitmap 203.
                if (readBitmap(d.module.handle, element->resource_id + i).found) continue;
                sf.icons.add(elementName(d, element) + " value selects image " + std::to_string(i) + ", but bitmap " +
                             std::to_string(element->resource_id + i) + " is missing");
            }
        }
    });
    closeAfterCheck(&d);
}

}  // namespace

// Runs the checks one after another, each opening and closing its own gauge, and reports a rule as
// soon as its faults are complete. The single stress run feeds seven of the rules.
void checkCalls(const ModuleUnderTest& m, const RuleOptions& o, const RuleSink& sink) {
    Faults entry, life, codes, mouse;
    checkEntryAndModuleFunctions(m, entry);
    report(sink, "calls.entry-and-module-functions", entry);
    checkServiceLife(m, life);
    report(sink, "service.stack-balanced", life);

    StressFaults sf;
    stress(m, o, sf);
    // Built after stress has returned, because sf.calls is counted during the run.
    std::string under = std::to_string(o.rounds) + " rounds, " + std::to_string(sf.calls) + " calls";
    report(sink, "values.survive-any-input", sf.crashes, under);
    report(sink, "values.stack-balanced", sf.convention);
    report(sink, "values.flag-conventions", sf.flags);
    report(sink, "values.text-in-buffer", sf.text);
    report(sink, "values.write-own-element", sf.writes);
    bool documentedEvents = false;
    // One callback with documented events is enough to change the wording for the whole module.
    for (const CallbackException& e : m.exceptions) documentedEvents |= e.sendsEvents;
    report(sink, "values.no-host-calls", sf.hostCalls, documentedEvents ? " beyond the documented events" : "");
    report(sink, "values.selected-icons-exist", sf.icons);

    int clickAreas = 0;
    // Fills clickAreas as it goes, so the count in the report below is right only after this call.
    checkMouseCallbacks(m, mouse, &clickAreas);
    report(sink, "mouse.click-sends-one-event", mouse, std::to_string(clickAreas));
    checkOtherServiceCodes(m, o, codes);
    report(sink, "service.other-codes-inert", codes);
}
