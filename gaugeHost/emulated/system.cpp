#include "system.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

namespace emu {

namespace {

// Handles of the libraries that exist only as host functions. None of them
// is mapped: a module uses a handle only to ask for it again.
constexpr uint32_t kProgramHandle = 0x00400000;
constexpr uint32_t kSoundHandle = 0x00500000;
constexpr uint32_t kKernelHandle = 0x7B400000;
constexpr uint32_t kDllProcessDetach = 0, kDllProcessAttach = 1, kDllThreadAttach = 2, kDllThreadDetach = 3;
constexpr uint32_t kLongestOrdinal = 0xFFFF;  // a GetProcAddress "name" this small is an ordinal
constexpr size_t kLongestName = 260;          // MAX_PATH
// Where a module goes when its own base and everything after it is taken.
constexpr uint32_t kLowestRelocatedBase = 0x10000000;

std::string lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// The name Windows compares loaded libraries by: the file name, lower case,
// with ".dll" added when it has no extension.
std::string libraryKey(const std::string& name) {
    size_t slash = name.find_last_of("\\/");
    std::string file = lower(slash == std::string::npos ? name : name.substr(slash + 1));
    if (file.find('.') == std::string::npos) file += ".dll";
    return file;
}

std::string hex8(uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08x", value);
    return text;
}

}  // namespace

// The loader's call of an entry point (entry, module, reason, reserved),
// as the system's own routine makes it: the stack pointer kept in esi
// across the call and put back after it, ebx, esi, edi and ebp saved and
// restored around it, ebp the routine's own frame and eax the entry
// point's address while it runs.
constexpr uint8_t kLoaderCallCode[] = {
    0x55,              // push ebp
    0x89, 0xE5,        // mov ebp, esp
    0x56, 0x57, 0x53,  // push esi; push edi; push ebx
    0x89, 0xE6,        // mov esi, esp
    0xFF, 0x75, 0x14,  // push [ebp+20]: reserved
    0xFF, 0x75, 0x10,  // push [ebp+16]: reason
    0xFF, 0x75, 0x0C,  // push [ebp+12]: module
    0x8B, 0x45, 0x08,  // mov eax, [ebp+8]: the entry point
    0xFF, 0xD0,        // call eax
    0x89, 0xF4,        // mov esp, esi
    0x5B, 0x5F, 0x5E,  // pop ebx; pop edi; pop esi
    0x5D,              // pop ebp
    0xC2, 0x10, 0x00,  // ret 16
};

System::System(Machine& machine) : machine_(machine), loaderCall_(machine.codeStub(kLoaderCallCode)) {
    auto bind = [this](bool (System::*fn)(Machine&, uint32_t, uint32_t*), uint32_t argBytes) {
        return machine_.hostFunction(argBytes, [this, fn](Machine& m, uint32_t args, uint32_t* eax) {
            return (this->*fn)(m, args, eax);
        });
    };
    kernel32_ = {"kernel32.dll", kKernelHandle,
                 {{"LoadLibraryA", bind(&System::loadLibrary, 4)},
                  {"GetModuleHandleA", bind(&System::getModuleHandle, 4)},
                  {"GetProcAddress", bind(&System::getProcAddress, 8)},
                  {"FreeLibrary", bind(&System::freeLibrary, 4)}}};
    // What the stand-in's entry points do: nothing, but TerminateSounds
    // tells the program that loaded the gauge.
    auto nothing = [](Machine&, uint32_t, uint32_t*) { return true; };
    uint32_t play = machine_.hostFunction(0, nothing), stop = machine_.hostFunction(0, nothing);
    uint32_t terminate = machine_.hostFunction(0, [this](Machine&, uint32_t, uint32_t*) {
        ++terminateCalls_;
        return true;
    });
    soundFull_ = {"gaugesound.dll", kSoundHandle,
                  {{"GaugePlaySound", play}, {"GaugeStopSound", stop}, {"TerminateSounds", terminate}}};
    soundWithoutTerminate_ = {"gaugesound.dll", kSoundHandle, {{"GaugePlaySound", play}, {"GaugeStopSound", stop}}};
}

uint32_t System::resolve(const std::string& dll, const std::string& function) const {
    if (libraryKey(dll) != kernel32_.name) return 0;
    for (const auto& [name, address] : kernel32_.exports) {
        if (name == function) return address;
    }
    return 0;
}

// Through the loader's routine, which restores the stack and the
// registers itself: an entry point that breaks the convention still loads,
// and only a crash or FALSE at attach stops it. A crash is worded as the
// loader catches it, not as a guard does: a call to no code is named by
// the address it went to.
bool System::callEntry(const Image& image, uint32_t reason, std::string* fault) {
    if (image.entryPoint == 0) return true;
    uint32_t args[] = {image.entryPoint, image.base, reason, 0};
    CallOutcome out = machine_.call(loaderCall_, args, false);
    entryHung_ = out.ranOutOfBudget;
    if (!out.returned) {
        const Fault& f = out.fault;
        if (out.calledNoCode) {
            *fault = "crashed: access violation executing " + hex8(*out.calledNoCode) + " at " + machine_.describe(*out.calledNoCode);
        } else {
            *fault = f.address.empty() ? f.what : f.what + " at " + f.address;
        }
    } else if (reason == kDllProcessAttach && out.eax == 0) {
        *fault = "refused to load (its entry point returned FALSE)";
    } else {
        return true;
    }
    return false;
}

bool System::load(const std::vector<uint8_t>& file, const std::string& name, uint32_t base, Image* image,
                  std::string* error) {
    auto resolver = [this](const std::string& dll, const std::string& function) { return resolve(dll, function); };
    uint32_t preferred = 0, extent = 0;
    if (base == 0 && preferredBaseOf(file, &preferred, &extent) && extent > 0) {
        base = machine_.freeBase(preferred, extent);
        if (base == 0) base = machine_.freeBase(kLowestRelocatedBase, extent);
        if (base == 0) return *error = "no room for its image", false;
    }
    if (!mapImage(machine_, file, name, base, resolver, image, error)) return false;
    modules_.push_back({image, 1});
    // Calls made at attach are not the module's own calls of the binding.
    LibraryCallCounts before = calls_;
    std::string fault;
    if (!callEntry(*image, kDllProcessAttach, &fault)) {
        // A library whose attach failed is detached again before it goes.
        std::string ignored;
        if (fault.rfind("refused", 0) == 0) callEntry(*image, kDllProcessDetach, &ignored);
        *error = "its entry point " + fault;
        forget(image);
        unmapImage(machine_, image);
        return false;
    }
    calls_ = before;
    return true;
}

void System::unload(Image* image, std::string* fault) {
    if (image->base == 0) return;
    fault->clear();
    callEntry(*image, kDllProcessDetach, fault);
    forget(image);
    unmapImage(machine_, image);
}

uint32_t System::loadSoundAsHost() {
    if (soundReferences_ == 0) soundForm_ = &soundFull_;
    ++soundReferences_;
    return soundForm_->handle;
}

bool System::releaseSound(uint32_t handle) {
    if (soundReferences_ == 0 || handle != soundForm_->handle) return false;
    --soundReferences_;
    return true;
}

bool System::threadAttachAndDetach(std::string* fault) {
    for (uint32_t reason : {kDllThreadAttach, kDllThreadDetach}) {
        for (const Loaded& l : std::vector<Loaded>(modules_)) {
            if (!callEntry(*l.image, reason, fault)) return false;
        }
    }
    return true;
}

bool System::moduleLoaded(const std::string& name) const {
    std::string key = libraryKey(name);
    return std::any_of(modules_.begin(), modules_.end(), [&](const Loaded& l) { return key == lower(l.image->file); });
}

void System::forget(const Image* image) {
    std::erase_if(modules_, [image](const Loaded& l) { return l.image == image; });
}

System::Loaded* System::loadedByName(const std::string& key) {
    for (Loaded& l : modules_) {
        if (key == lower(l.image->file)) return &l;
    }
    return nullptr;
}

System::Loaded* System::loadedByHandle(uint32_t handle) {
    for (Loaded& l : modules_) {
        if (handle == l.image->base) return &l;
    }
    return nullptr;
}

const System::Library* System::find(const std::string& moduleName) const {
    std::string key = libraryKey(moduleName);
    if (key == kernel32_.name) return &kernel32_;
    if (soundReferences_ > 0 && key == soundForm_->name) return soundForm_;
    return nullptr;
}

bool System::readName(Machine& m, uint32_t address, std::string* name) {
    uint32_t from = 0;
    m.readWord(address - 4, &from);  // the caller's return address, just below the arguments
    if (m.readString(address, kLongestName, name)) return true;
    m.fail({"crashed: access violation reading " + hex8(address), m.describe(from)});
    return false;
}

bool System::loadLibrary(Machine& m, uint32_t args, uint32_t* eax) {
    ++calls_.loadLibrary;
    uint32_t namePointer;
    std::string name;
    *eax = 0;
    if (!m.readWord(args, &namePointer)) return false;
    if (namePointer == 0) return true;
    if (!readName(m, namePointer, &name)) return false;
    std::string key = libraryKey(name);
    if (Loaded* own = loadedByName(key)) {
        ++own->references;
        *eax = own->image->base;
    } else if (key == kernel32_.name) {
        *eax = kernel32_.handle;
    } else if (key == soundFull_.name && (soundReferences_ > 0 || offer_ != SoundOffer::Absent)) {
        // A library already loaded is found by its name before any search.
        if (soundReferences_ == 0) soundForm_ = offer_ == SoundOffer::Full ? &soundFull_ : &soundWithoutTerminate_;
        ++soundReferences_;
        *eax = soundForm_->handle;
    }
    if (*eax != 0) ++calls_.loadedSound;
    return true;
}

bool System::getModuleHandle(Machine& m, uint32_t args, uint32_t* eax) {
    ++calls_.getModuleHandle;
    uint32_t namePointer;
    std::string name;
    *eax = 0;
    if (!m.readWord(args, &namePointer)) return false;
    if (namePointer == 0) {
        *eax = kProgramHandle;
        return true;
    }
    if (!readName(m, namePointer, &name)) return false;
    if (Loaded* own = loadedByName(libraryKey(name))) {
        *eax = own->image->base;
    } else if (const Library* library = find(name)) {
        *eax = library->handle;
    }
    return true;
}

bool System::getProcAddress(Machine& m, uint32_t args, uint32_t* eax) {
    ++calls_.getProcAddress;
    uint32_t handle, namePointer;
    *eax = 0;
    if (!m.readWord(args, &handle) || !m.readWord(args + 4, &namePointer)) return false;
    bool byOrdinal = namePointer <= kLongestOrdinal;
    std::string name;
    if (!byOrdinal && !readName(m, namePointer, &name)) return false;
    if (Loaded* own = loadedByHandle(handle)) {
        *eax = byOrdinal ? own->image->exportAddress(namePointer) : own->image->exportAddress(name);
        return true;
    }
    const Library* library = handle == kernel32_.handle ? &kernel32_
                             : soundReferences_ > 0 && handle == soundForm_->handle ? soundForm_
                                                                                    : nullptr;
    if (library == nullptr || byOrdinal) return true;
    for (const auto& [exported, address] : library->exports) {
        if (exported == name) *eax = address;
    }
    return true;
}

bool System::freeLibrary(Machine& m, uint32_t args, uint32_t* eax) {
    ++calls_.freeLibrary;
    uint32_t handle;
    *eax = 0;
    if (!m.readWord(args, &handle)) return false;
    if (handle == kernel32_.handle) {
        *eax = 1;
    } else if (soundReferences_ > 0 && handle == soundForm_->handle) {
        --soundReferences_;
        *eax = 1;
    } else if (Loaded* own = loadedByHandle(handle); own != nullptr && own->references > 1) {
        --own->references;  // the host's own reference keeps it mapped
        *eax = 1;
    }
    return true;
}

}  // namespace emu
