/*
 * Loads one module into an emulated machine of its own, hands it a fake host table and drives it
 * by 32-bit address. openModule comes first: it builds the machine, loads the image and leaves the
 * gauge address and the element chain in the Driver, which the later calls rely on. Services,
 * clicks and value callbacks all pass through callModule, which turns the machine's outcome into a
 * CallResult. During a call the host functions append to the Driver's call log, and runFrame reads
 * its tokens and events back from that log.
 */
#include "emudriver.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>

#include "layout.h"

namespace emu {

namespace {

// The host's own memory in the machine: its function table, the point a
// click callback receives and the text buffer with guard bytes each side.
constexpr uint32_t kHostData = 0x00120000;
constexpr uint32_t kHostDataBytes = 0x1000;
// The table starts at kHostData, so it has 0x100 / 4 = 64 slots of room before it would run into
// the point.
constexpr uint32_t kPointAt = kHostData + 0x100;
constexpr uint32_t kTextGuardBytes = 64;
// The front guard starts at 0x00120200 and the text at 0x00120240. For the rear guard to stay
// inside the mapped 0x1000 bytes, the text buffer may take at most 0x1000 - 0x240 - 0x40 = 0xD80
// bytes, which is 3456.
constexpr uint32_t kTextAt = kHostData + 0x200 + kTextGuardBytes;
constexpr char kTextPattern = 'X';
constexpr uint8_t kGuardByte = 0xA5;
constexpr uintmax_t kLargestModuleFile = 256u << 20;

std::string hex8(uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08x", value);
    return text;
}

// Cuts at the last separator of either style and then at the last dot, so "mods/nav.v2.dll"
// becomes "nav.v2".
std::string fileStem(const std::string& path) {
    size_t slash = path.find_last_of("/\\");
    std::string file = slash == std::string::npos ? path : path.substr(slash + 1);
    size_t dot = file.rfind('.');
    return dot == std::string::npos ? file : file.substr(0, dot);
}

std::string fileName(const std::string& path) {
    size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool readFile(const std::string& path, std::vector<uint8_t>* bytes, std::string* error) {
    std::error_code failed;
    if (std::filesystem::is_directory(path, failed)) return *error = path + " is a folder, not a module file", false;
    // Opened at the end, so that tellg gives the size and the limit is checked before any memory
    // is taken for the contents.
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in) return *error = path + " cannot be read", false;
    std::streamoff size = in.tellg();
    if (size < 0 || static_cast<uintmax_t>(size) > kLargestModuleFile) {
        return *error = path + " is too large to be a gauge module", false;
    }
    bytes->resize(static_cast<size_t>(size));
    in.seekg(0);
    if (!in.read(reinterpret_cast<char*>(bytes->data()), size)) return *error = path + " cannot be read", false;
    return true;
}

// The record failed to read or write: worded as the native host's guard
// words the crash it would have had there.
struct RecordFault {
    std::string what;
};

bool readWord(const Driver& d, uint32_t at, uint32_t* value, RecordFault* fault) {
    if (d.machine->readWord(at, value)) return true;
    fault->what = "crashed: access violation reading " + hex8(at);
    return false;
}

bool writeBytes(Driver& d, uint32_t at, const void* bytes, size_t count, RecordFault* fault) {
    if (d.machine->write(at, bytes, count)) return true;
    fault->what = "crashed: access violation writing " + hex8(at);
    return false;
}

// sendEvent and refreshVar log and answer as the fake host does; every other
// slot stops the call as a trap.
void installHostTable(Driver& d) {
    // The two answering handlers keep a reference to `d`, so the Driver must stay at the same
    // address for as long as its machine can call them.
    Machine& m = *d.machine;
    for (uint32_t slot = 0; slot < layout::kHostTableSlots; ++slot) {
        HostHandler handler = [slot](Machine& machine, uint32_t args, uint32_t*) {
            uint32_t from = 0;
            // The return address lies one word below the first argument, so the fault names the
            // place in the module that made the call.
            machine.readWord(args - 4, &from);
            machine.fail({"called host table slot " + std::to_string(slot) + " (byte offset " + std::to_string(slot * 4) +
                              "), which a module must never use",
                          machine.describe(from)});
            return false;
        };
        if (slot == layout::kSlotSendEvent) {
            handler = [&d](Machine& machine, uint32_t args, uint32_t* eax) {
                uint32_t event = 0, parameter = 0;
                if (!machine.readWord(args, &event) || !machine.readWord(args + 4, &parameter)) return false;
                d.calls.push_back({layout::kSlotSendEvent, event, parameter, 0, 0});
                *eax = 1;
                return true;
            };
        } else if (slot == layout::kSlotRefreshVar) {
            handler = [&d](Machine& machine, uint32_t args, uint32_t* eax) {
                uint32_t record = 0, token = 0, from = 0;
                machine.readWord(args - 4, &from);
                if (!machine.readWord(args, &record)) return false;
                // The token is read before the call is logged, so a record that cannot be read
                // leaves no entry in the log.
                if (!machine.readWord(record + layout::kVarToken, &token)) {
                    machine.fail({"crashed: access violation reading " + hex8(record + layout::kVarToken), machine.describe(from)});
                    return false;
                }
                d.calls.push_back({layout::kSlotRefreshVar, 0, 0, record, token});
                auto found = d.values.find(token);
                // The same rule as in fillSources: token 0, or a token without a host value, reads
                // as 0.0. The values are those runFrame stored before the update.
                double value = token == 0 || found == d.values.end() ? 0.0 : found->second;
                if (!machine.write(record + layout::kVarValue, &value, sizeof value)) {
                    machine.fail({"crashed: access violation writing " + hex8(record + layout::kVarValue), machine.describe(from)});
                    return false;
                }
                *eax = 1;
                return true;
            };
        }
        // The number is the size of the slot's arguments and has to match what its handler reads:
        // two words for sendEvent, one for refreshVar. A trap slot stops the call, so its count is
        // 0.
        uint32_t thunk = m.hostFunction(slot == layout::kSlotSendEvent ? 8 : slot == layout::kSlotRefreshVar ? 4 : 0,
                                        std::move(handler));
        m.writeWord(d.hostTable + 4 * slot, thunk);
    }
}

// Follows two pointers per step: the gauge's list field points to a word that holds the first
// element, and each element's next field points to a word that holds the following one. A null at
// either level ends the chain. kChainLimit ends the walk of a chain that loops back on itself, and
// that still counts as success.
bool walkChain(Driver& d, RecordFault* fault) {
    uint32_t list = 0, element = 0;
    if (!readWord(d, d.gauge + layout::kGaugeElementsList, &list, fault)) return false;
    if (list != 0 && !readWord(d, list, &element, fault)) return false;
    while (element != 0 && d.chain.size() < layout::kChainLimit) {
        d.chain.push_back(element);
        uint32_t next = 0;
        if (!readWord(d, element + layout::kElementNextList, &next, fault)) return false;
        element = 0;
        if (next != 0 && !readWord(d, next, &element, fault)) return false;
    }
    return true;
}

bool findRecords(Driver& d, std::string* error) {
    d.linkage = d.image.exportAddress("Linkage");
    d.importTable = d.image.exportAddress("ImportTable");
    if (d.linkage == 0 || d.importTable == 0) return *error = d.image.file + " does not export both Linkage and ImportTable", false;
    RecordFault fault;
    // Both steps have to work before the module can be driven: the gauge address is where the
    // chain and the service callback are found, and the stored table address is how module code
    // reaches the host functions.
    if (!readWord(d, d.linkage + layout::kLinkageGauges, &d.gauge, &fault) ||
        !d.machine->writeWord(d.importTable + layout::kImportTableHostTable, d.hostTable)) {
        return *error = "its Linkage or ImportTable cannot be used", false;
    }
    if (!walkChain(d, &fault)) return *error = "walking the element chain " + fault.what, false;
    return true;
}

}  // namespace

bool openModule(const std::string& path, const Options& options, Driver* d, std::string* error) {
    *d = Driver{};
    d->name = fileStem(path);
    d->budget = options.budget;
    std::vector<uint8_t> file;
    if (!readFile(path, &file, error)) return false;
    d->machine = std::make_unique<Machine>();
    if (!d->machine->ready() || !d->machine->map(kHostData, kHostDataBytes, kRead | kWrite, "host data")) {
        return *error = "the emulator cannot be started", false;
    }
    d->system = std::make_unique<System>(*d->machine);
    d->system->offerSound(options.sound);
    d->hostTable = kHostData;
    d->point = kPointAt;
    d->textBuffer = kTextAt;
    std::string why;
    // The module goes in after the host data is mapped, so the host's addresses are already taken
    // when the image is placed.
    if (!d->system->load(file, fileName(path), options.base, &d->image, &why)) {
        return *error = "cannot use " + path + ": " + why, false;
    }
    // Every slot is filled before findRecords stores the table's address in the module's
    // ImportTable, so the module is not given a half-filled table.
    installHostTable(*d);
    if (!findRecords(*d, error)) {
        std::string ignored;
        // The image is loaded by now and has to be unloaded. Its unload fault goes to a separate
        // string, so that `error` keeps the reason findRecords gave.
        closeModule(d, &ignored);
        return false;
    }
    return true;
}

// Clears `fault` first, so an empty string means that nothing was reported, also for a Driver
// whose opening failed before it had a System.
void closeModule(Driver* d, std::string* fault) {
    fault->clear();
    if (d->system != nullptr) d->system->unload(&d->image, fault);
}

// Three ends are possible: a call that did not return carries the machine's fault, one that
// returned unbalanced carries a convention fault with `returned` still true, and a balanced one
// carries none. The instruction budget from the options bounds each call.
CallResult callModule(Driver& d, const std::string& callee, uint32_t code, std::vector<uint32_t> args, bool returnsDouble) {
    CallResult r;
    r.outcome = d.machine->call(code, args, returnsDouble, d.budget);
    r.returned = r.outcome.returned;
    if (!r.returned) {
        r.fault = {d.name, callee, r.outcome.fault.what, r.outcome.fault.address};
    } else if (!r.outcome.balanced()) {
        r.fault = {d.name, callee, conventionFault(r.outcome), d.machine->describe(code)};
    }
    return r;
}

CallResult runService(Driver& d, uint32_t code, uint32_t extra) {
    std::string callee = "service code " + std::to_string(code);
    uint32_t service = 0;
    // The callback's address is read from the gauge record for every call, so a change the module
    // makes to it takes effect at the next service.
    if (!d.machine->readWord(d.gauge + layout::kGaugeServiceCallback, &service)) {
        CallResult r;
        r.fault = {d.name, callee, "crashed: access violation reading " + hex8(d.gauge + layout::kGaugeServiceCallback), ""};
        return r;
    }
    return callModule(d, callee, service, {d.gauge, code, extra}, false);
}

// `area` counts entries of every kind, the end entry included. In a list of a child, another kind
// and the end entry, count reaches 3: area 0 can be clicked, areas 1 and 2 have the wrong kind,
// and area 3 is past the list. The latter three all give "is not a click area", as does a null
// list.
CallResult runClick(Driver& d, size_t area, int32_t x, int32_t y) {
    std::string who = "mouse area " + std::to_string(area);
    uint32_t list = 0, kind = 0, flags = 0, callback = 0;
    RecordFault fault;
    // The list ends after its first end entry, as the native host reads it.
    bool read = readWord(d, d.gauge + layout::kGaugeMouseAreas, &list, &fault);
    size_t count = 0;
    for (uint32_t entry = list; read && entry != 0 && count < layout::kMouseAreaLimit; entry += layout::kMouseAreaBytes) {
        uint32_t entryKind;
        if (!(read = readWord(d, entry + layout::kMouseKind, &entryKind, &fault))) break;
        if (count == area) {
            kind = entryKind;
            // The walk goes on after the wanted entry is found, so an unreadable entry further
            // down still fails the click.
            read = readWord(d, entry + layout::kMouseFlags, &flags, &fault) && readWord(d, entry + layout::kMouseCallback, &callback, &fault);
        }
        ++count;
        if (entryKind == layout::kMouseEndKind) break;
    }
    if (!read || area >= count || kind != layout::kMouseChildKind) {
        CallResult r;
        r.fault = {d.name, who, read ? "is not a click area" : "could not be read: " + fault.what, ""};
        return r;
    }
    int32_t point[2] = {x, y};
    // Two 32-bit integers, x first, written to the host data that openModule mapped; the callback
    // gets their address, not their values.
    d.machine->write(d.point, point, sizeof point);
    return callModule(d, who, callback, {d.point, flags}, false);
}

// The number is the element's index in the chain, counted from 0. An address that is not in the
// chain gets the chain's length as its number, and a kind that cannot be read is shown as
// "unknown".
std::string elementName(const Driver& d, uint32_t element) {
    size_t place = 0;
    while (place < d.chain.size() && d.chain[place] != element) ++place;
    uint32_t kind = 0;
    const char* name = d.machine->readWord(element + layout::kElementKind, &kind) ? layout::kindOf(kind).name : "unknown";
    return "element " + std::to_string(place) + " (" + name + ")";
}

std::vector<uint32_t> eventsSent(const Driver& d) {
    std::vector<uint32_t> events;
    for (const HostCall& call : d.calls) {
        if (call.slot == layout::kSlotSendEvent) events.push_back(call.event);
    }
    return events;
}

namespace {

bool fillSources(Driver& d, uint32_t element, const layout::ElementKind& kind, const HostValues& values, RecordFault* fault) {
    for (uint32_t i = 0; i < kind.sourceCount; ++i) {
        uint32_t record = element + kind.sources[i].offset, token = 0;
        if (!readWord(d, record + layout::kVarToken, &token, fault)) return false;
        auto found = values.find(token);
        // A source without a host value is overwritten with 0.0 too, so nothing from an earlier
        // frame stays in it.
        double value = token == 0 || found == values.end() ? 0.0 : found->second;
        if (!writeBytes(d, record + layout::kVarValue, &value, sizeof value, fault)) return false;
    }
    return true;
}

// Refills the whole area, so that text left by an earlier callback cannot pass for the next one's.
// The guards hold a different byte from the text, so writing past either end of the buffer shows.
uint32_t prepareTextBuffer(Driver& d) {
    uint8_t bytes[kTextGuardBytes + layout::kTextBufferBytes + kTextGuardBytes];
    std::memset(bytes, kGuardByte, sizeof bytes);
    std::memset(bytes + kTextGuardBytes, kTextPattern, layout::kTextBufferBytes);
    d.machine->write(d.textBuffer - kTextGuardBytes, bytes, sizeof bytes);
    return d.textBuffer;
}

std::string textOf(const Driver& d) {
    char text[layout::kTextBufferBytes];
    d.machine->read(d.textBuffer, text, sizeof text);
    // strnlen keeps the read inside the buffer: without a terminator the text is all
    // kTextBufferBytes characters, which is a run of X when the callback wrote nothing.
    return std::string(text, strnlen(text, sizeof text));
}

// Every value callback of one element, strings with the host's buffer;
// false when its record could not be used.
bool runElement(Driver& d, uint32_t element, const HostValues& values, Frame& frame, ElementFrame* result, RecordFault* fault) {
    *result = {element, {}, {}, false};
    uint32_t kindId = 0;
    if (!readWord(d, element + layout::kElementKind, &kindId, fault)) return false;
    const layout::ElementKind& kind = layout::kindOf(kindId);
    // The sources are filled before any callback runs, because the callbacks compute from them.
    if (!fillSources(d, element, kind, values, fault)) return false;
    // The callbacks are read before any of them runs, as the native host reads them.
    uint32_t callbacks[3] = {};
    // The array holds three addresses, so no element kind may list more than three callbacks.
    for (uint32_t i = 0; i < kind.callbackCount; ++i) {
        if (!readWord(d, element + kind.callbacks[i].offset, &callbacks[i], fault)) return false;
    }
    bool string = kindId == layout::kStringKind;
    std::string name = elementName(d, element);
    for (uint32_t i = 0; i < kind.callbackCount; ++i) {
        if (string) {
            uint32_t buffer = prepareTextBuffer(d);
            if (!writeBytes(d, element + layout::kStringTextBuffer, &buffer, 4, fault)) return false;
        }
        CallResult call = callModule(d, name + " " + kind.callbacks[i].name, callbacks[i], {element}, true);
        if (!call.ok()) frame.callbackFaults.push_back(call.fault);
        // NaN holds the place of a call that did not return, so results[i] still belongs to
        // callback i. A call that returned unbalanced keeps its value here and has its fault
        // listed as well.
        result->results.push_back(call.returned ? call.outcome.st0 : std::numeric_limits<double>::quiet_NaN());
        if (string) result->text = textOf(d);
    }
    uint32_t none = 0, flags = 0;
    // Takes the buffer's address back out of the element once its callbacks are done.
    if (string && !writeBytes(d, element + layout::kStringTextBuffer, &none, 4, fault)) return false;
    // Read after the callbacks, since one of them may have changed the hidden flag.
    if (!readWord(d, element + layout::kElementImageFlags, &flags, fault)) return false;
    result->hidden = (flags & layout::kImageFlagHidden) != 0;
    return true;
}

}  // namespace

// Runs update, elements and draw in that order, and a fault in one does not stop those after it.
// The log is emptied at the start and at the end, so calls made outside the frame are not counted
// in it.
Frame runFrame(Driver& d, const HostValues& values) {
    Frame frame;
    d.values = values;
    d.calls.clear();
    if (CallResult r = runService(d, layout::kServiceUpdate); !r.ok()) frame.serviceFaults.push_back(r.fault);
    // Collected before the value callbacks run, so a refreshVar call made by one of them is not
    // taken for part of the update.
    for (const HostCall& call : d.calls) {
        if (call.slot == layout::kSlotRefreshVar) frame.updateTokens.push_back(call.token);
    }
    for (uint32_t element : d.chain) {
        ElementFrame result;
        RecordFault fault;
        if (runElement(d, element, values, frame, &result, &fault)) {
            frame.elements.push_back(std::move(result));
        } else {
            // Such an element gets a fault and no ElementFrame, so frame.elements can be shorter
            // than the chain; match entries by their element address, not by index.
            frame.callbackFaults.push_back({d.name, elementName(d, element), "record could not be used: " + fault.what, ""});
        }
    }
    if (CallResult r = runService(d, layout::kServiceDraw); !r.ok()) frame.serviceFaults.push_back(r.fault);
    // Taken after the draw, so events sent by the update, the value callbacks and the draw are all
    // in it, in the order they were sent.
    frame.events = eventsSent(d);
    d.calls.clear();
    return frame;
}

}  // namespace emu
