// The part of Windows a gauge module meets in the emulated machine: the
// loader (its own image mapped, its entry point called with process attach
// and detach), the four KERNEL32 functions of the sound binding answering
// as Windows does, and the stand-in sound library in the three forms the
// native tests offer, each entry point a host function that does what the
// stand-in's own code does.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "image.h"
#include "machine.h"

namespace emu {

enum class SoundOffer { Absent, Full, WithoutTerminate };

// The module's own calls of the four functions, counted as the native host counts them.
using ::LibraryCallCounts;

class System {
public:
    explicit System(Machine& machine);

    // Decides which stand-in, if any, LoadLibraryA("GaugeSound") finds from now on.
    void offerSound(SoundOffer which) { offer_ = which; }
    bool soundLoaded() const { return soundReferences_ > 0; }
    int soundReferences() const { return soundReferences_; }
    int soundTerminateCalls() const { return terminateCalls_; }
    LibraryCallCounts& calls() { return calls_; }

    // Maps the module (at `base`; 0: its preferred one or, when that is
    // taken, the next free one, as the Windows loader moves a library),
    // binds its imports and runs its entry point with process attach. Any
    // number of modules may be loaded at once, each a different image.
    bool load(const std::vector<uint8_t>& file, const std::string& name, uint32_t base, Image* image, std::string* error);
    // Whether the last entry point call spent its instruction budget: hung.
    bool entryHung() const { return entryHung_; }
    // Process detach, then the image goes.
    void unload(Image* image, std::string* fault);

    // The host itself loading the full stand-in, as another module of the
    // process would, and releasing it: the handle, 0 when none is offered.
    uint32_t loadSoundAsHost();
    bool releaseSound(uint32_t handle);
    uint32_t soundHandle() const { return soundFull_.handle; }
    // What a thread that starts and ends does: every loaded module's entry
    // point called with thread attach, then thread detach. The first fault.
    bool threadAttachAndDetach(std::string* fault);
    // Whether a module of that file name is loaded.
    bool moduleLoaded(const std::string& name) const;

private:
    struct Library {
        std::string name;  // lower case, "gaugesound.dll"
        uint32_t handle;
        std::vector<std::pair<std::string, uint32_t>> exports;
    };
    uint32_t resolve(const std::string& dll, const std::string& function) const;
    // The handle of a library by the name a module gives, loaded or not.
    const Library* find(const std::string& moduleName) const;
    bool callEntry(const Image& image, uint32_t reason, std::string* fault);

    bool loadLibrary(Machine& m, uint32_t args, uint32_t* eax);
    bool getModuleHandle(Machine& m, uint32_t args, uint32_t* eax);
    bool getProcAddress(Machine& m, uint32_t args, uint32_t* eax);
    bool freeLibrary(Machine& m, uint32_t args, uint32_t* eax);
    bool readName(Machine& m, uint32_t address, std::string* name);

    Machine& machine_;
    uint32_t loaderCall_;  // the loader's routine that calls an entry point
    SoundOffer offer_ = SoundOffer::Absent;
    Library kernel32_, soundFull_, soundWithoutTerminate_;
    struct Loaded {
        const Image* image;
        int references;
    };
    Loaded* loadedByName(const std::string& key);
    void forget(const Image* image);
    Loaded* loadedByHandle(uint32_t handle);
    std::vector<Loaded> modules_;  // the gauge modules while they are loaded
    int soundReferences_ = 0;
    const Library* soundForm_ = nullptr;  // the form loaded while references are held
    int terminateCalls_ = 0;
    bool entryHung_ = false;
    LibraryCallCounts calls_;
};

}  // namespace emu
