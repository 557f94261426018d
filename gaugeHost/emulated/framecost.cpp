// emulated_framecost [--frames N] STATES MODULE.gau ...
//
// The emulated host's cost per frame: each module started, then N whole
// frames (update, every value callback, draw) at the first state over and
// over (the hot loop), and N cycling through the states (the host's shape),
// timed one by one; prints the medians and the host shape's slowest tenth
// in microseconds, and the cost of opening the module (emulator, mapping,
// entry point).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>

#include "emudriver.h"
#include "sequence.h"

namespace {

using Clock = std::chrono::steady_clock;

double microseconds(Clock::duration d) { return std::chrono::duration<double, std::micro>(d).count(); }

void measure(const std::string& path, const std::vector<steps::State>& states, int frames) {
    emu::Driver d;
    std::string error;
    Clock::time_point start = Clock::now();
    if (!emu::openModule(path, {}, &d, &error)) {
        std::printf("%-12s cannot be measured: %s\n", path.c_str(), error.c_str());
        return;
    }
    double open = microseconds(Clock::now() - start);
    emu::runService(d, 4);
    auto timed = [&](bool cycling) {
        std::vector<double> costs;
        for (int i = 0; i < frames; ++i) {
            const emu::HostValues& values = states[cycling ? static_cast<size_t>(i) % states.size() : 0].values;
            Clock::time_point before = Clock::now();
            emu::runFrame(d, values);
            costs.push_back(microseconds(Clock::now() - before));
        }
        std::sort(costs.begin(), costs.end());
        return costs;
    };
    std::vector<double> hot = timed(false), host = timed(true);
    std::printf("%-12s %8.2f %8.2f %8.2f %8.1f %8zu\n", d.name.c_str(), hot[hot.size() / 2], host[host.size() / 2],
                host[host.size() * 9 / 10], open, d.chain.size());
    emu::runService(d, 12);
    std::string fault;
    emu::closeModule(&d, &fault);
}

}  // namespace

int main(int argc, char** argv) {
    int frames = 1000, i = 1;
    if (i + 1 < argc && std::strcmp(argv[i], "--frames") == 0) {
        frames = std::atoi(argv[i + 1]);
        i += 2;
    }
    if (frames < 1 || frames > 1000000 || argc - i < 2) {
        std::fprintf(stderr, "usage: emulated_framecost [--frames N] STATES MODULE.gau ...\n");
        return 2;
    }
    std::ifstream in(argv[i], std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<steps::State> states;
    std::string error;
    if (!steps::parseStates(text, &states, &error) || states.empty()) {
        std::fprintf(stderr, "emulated_framecost: %s has no states %s\n", argv[i], error.c_str());
        return 1;
    }
    std::printf("emulated host: %d frames per module through %zu states, microseconds\n", frames, states.size());
    std::printf("%-12s %8s %8s %8s %8s %8s\n", "module", "hot", "host", "host p90", "open", "elements");
    for (++i; i < argc; ++i) measure(argv[i], states, frames);
    return 0;
}
