// The formatter's proof: the gauge text formatter, built natively, against
// the C library's snprintf for float bit patterns in every format the gauges
// use. Every pattern (--all, 2^32 of them, about half an hour on a dozen
// cores), a stride through them and every exact halfway case in the gauges'
// ranges (--stride, --halves: seconds, run by the test suite). Prints
// progress and a table of mismatches by format and class of value; exits 1
// on any mismatch. The sign of a negative NaN, which the formatter drops on
// purpose, is counted apart and is no mismatch.
#include <atomic>
#include <bit>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "options.h"
#include "text.h"

namespace {

struct KnownFormat {
    const char* spelled;
    TextFormat parsed;
};

// Every format a gauge uses; the script that runs the proof checks that the
// gauges' sources name no other.
const KnownFormat kKnownFormats[] = {
    {"%0.0f", textFormat("%0.0f")},     {"%0.1f", textFormat("%0.1f")},
    {"-------%200.0f", textFormat("-------%200.0f")}, {"%300.0f", textFormat("%300.0f")},
    {"%02.0f", textFormat("%02.0f")},   {"%05.2f", textFormat("%05.2f")},
};

enum ValueClass { kNan, kInfinity, kZero, kSubnormal, kHalf, kHuge, kOrdinary, kClassCount };
const char* const kClassNames[kClassCount] = {"nan", "infinity", "zero", "subnormal",
                                              "exact half", ">= 2^32", "ordinary"};

// The largest magnitude any gauge shows; halves are checked up to it.
constexpr uint32_t kGaugeRangeBits = 17;  // 131072
constexpr uint64_t kPatternCount = uint64_t{1} << 32;
constexpr uint64_t kChunk = uint64_t{1} << 16;
constexpr uint32_t kExamplesPerCell = 3;

ValueClass classify(float v, uint32_t precision) {
    if (std::isnan(v)) return kNan;
    if (std::isinf(v)) return kInfinity;
    if (v == 0.0f) return kZero;
    if (!std::isnormal(v)) return kSubnormal;
    long double scaled = std::fabs(static_cast<long double>(v)) * std::pow(10.0L, precision);  // exact
    if (scaled - std::floor(scaled) == 0.5L) return kHalf;
    return scaled >= 4294967296.0L ? kHuge : kOrdinary;
}

struct Tally {
    uint64_t tested = 0;
    uint64_t nanSignDropped = 0;
    uint64_t mismatches[kClassCount] = {};
    std::vector<std::string> examples[kClassCount];

    void add(const Tally& o) {
        tested += o.tested;
        nanSignDropped += o.nanSignDropped;
        for (int c = 0; c < kClassCount; ++c) {
            mismatches[c] += o.mismatches[c];
            for (const std::string& e : o.examples[c]) {
                if (examples[c].size() < kExamplesPerCell) examples[c].push_back(e);
            }
        }
    }
};

// Checks one value in one format; a negative NaN is held against printf's
// text of the same NaN without its sign.
void check(const KnownFormat& format, float v, Tally& tally) {
    char ours[kHostTextBufferBytes];
    char theirs[kHostTextBufferBytes];
    bool negativeNan = std::isnan(v) && std::signbit(v);
    float shown = negativeNan ? std::copysign(v, 1.0f) : v;
    uint32_t length = formatText(ours, sizeof ours, format.parsed, v);
    int expected = std::snprintf(theirs, sizeof theirs, format.spelled, static_cast<double>(shown));
    ++tally.tested;
    if (std::strcmp(ours, theirs) == 0 && length == static_cast<uint32_t>(expected)) {
        tally.nanSignDropped += negativeNan;
        return;
    }
    ValueClass c = classify(v, format.parsed.precision);
    if (tally.mismatches[c]++ < kExamplesPerCell) {
        size_t differ = 0;
        while (ours[differ] != '\0' && ours[differ] == theirs[differ]) ++differ;
        size_t from = differ > 12 ? differ - 12 : 0;  // wide fields: show where they part
        char line[300];
        std::snprintf(line, sizeof line, "%s of %a (bits %08x), from column %zu: ours \"%.30s\", printf \"%.30s\"",
                      format.spelled, static_cast<double>(v), std::bit_cast<uint32_t>(v), from, ours + from,
                      theirs + from);
        tally.examples[c].push_back(line);
    }
}

// The patterns to check, as one index space: strided or all patterns first,
// then the halves.
struct Patterns {
    uint64_t stride = 0;  // 0: no strided part
    uint64_t stridedCount = 0;
    std::vector<uint32_t> halves;

    uint64_t size() const { return stridedCount + halves.size(); }
    uint32_t at(uint64_t i) const {
        return i < stridedCount ? static_cast<uint32_t>(i * stride) : halves[i - stridedCount];
    }
};

// Every value n / 2^(p+1) with n odd is an exact half at precision p; those
// below the gauges' largest magnitude, both signs, for every precision in use.
std::vector<uint32_t> exactHalves(const std::vector<const KnownFormat*>& formats) {
    std::vector<uint32_t> out;
    bool done[kTextMaxPrecision + 1] = {};
    for (const KnownFormat* f : formats) {
        uint32_t p = f->parsed.precision;
        if (done[p]) continue;
        done[p] = true;
        for (uint64_t n = 1; n < (uint64_t{1} << (kGaugeRangeBits + p + 1)); n += 2) {
            float v = std::ldexp(static_cast<float>(n), -static_cast<int>(p + 1));
            if (static_cast<uint64_t>(std::ldexp(v, static_cast<int>(p + 1))) != n) continue;  // not a float
            out.push_back(std::bit_cast<uint32_t>(v));
            out.push_back(std::bit_cast<uint32_t>(-v));
        }
    }
    return out;
}

struct Sweep {
    const Patterns& patterns;
    const std::vector<const KnownFormat*>& formats;
    std::atomic<uint64_t> nextChunk{0};
    std::atomic<uint64_t> done{0};
    std::atomic<uint64_t> failures{0};
    std::mutex merge{};
    std::vector<Tally> totals;  // one per format

    void work() {
        std::vector<Tally> local(formats.size());
        for (;;) {
            uint64_t begin = nextChunk.fetch_add(1) * kChunk;
            if (begin >= patterns.size()) break;
            uint64_t end = std::min(begin + kChunk, patterns.size());
            uint64_t before = 0;
            for (const Tally& t : local) for (uint64_t m : t.mismatches) before += m;
            for (uint64_t i = begin; i < end; ++i) {
                float v = std::bit_cast<float>(patterns.at(i));
                for (size_t f = 0; f < formats.size(); ++f) check(*formats[f], v, local[f]);
            }
            uint64_t after = 0;
            for (const Tally& t : local) for (uint64_t m : t.mismatches) after += m;
            failures += after - before;
            done += end - begin;
        }
        std::lock_guard<std::mutex> lock(merge);
        for (size_t f = 0; f < formats.size(); ++f) totals[f].add(local[f]);
    }
};

void reportProgress(Sweep& sweep, const std::atomic<bool>& finished) {
    using Clock = std::chrono::steady_clock;
    auto start = Clock::now();
    while (!finished) {
        for (int i = 0; i < 50 && !finished; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
        double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        uint64_t done = sweep.done, total = sweep.patterns.size();
        double left = done ? seconds * static_cast<double>(total - done) / static_cast<double>(done) : 0;
        std::fprintf(stderr, "%12llu of %llu patterns (%5.1f%%), %llu mismatches, %.0f s, about %.0f s left\n",
                     static_cast<unsigned long long>(done), static_cast<unsigned long long>(total),
                     100.0 * static_cast<double>(done) / static_cast<double>(total),
                     static_cast<unsigned long long>(sweep.failures.load()), seconds, left);
    }
}

void printTable(const Sweep& sweep) {
    std::printf("\n%-16s %12s %10s", "format", "checked", "-nan sign");
    for (const char* name : kClassNames) std::printf(" %10s", name);
    std::printf("\n");
    for (size_t f = 0; f < sweep.formats.size(); ++f) {
        const Tally& t = sweep.totals[f];
        std::printf("%-16s %12llu %10llu", sweep.formats[f]->spelled, static_cast<unsigned long long>(t.tested),
                    static_cast<unsigned long long>(t.nanSignDropped));
        for (uint64_t m : t.mismatches) std::printf(" %10llu", static_cast<unsigned long long>(m));
        std::printf("\n");
    }
    std::printf("(\"-nan sign\": negative NaNs shown without their sign, as intended; every other column "
                "counts mismatches)\n");
    for (const Tally& t : sweep.totals) {
        for (const auto& examples : t.examples) for (const std::string& e : examples) std::printf("  %s\n", e.c_str());
    }
}

bool chooseFormats(const ProofOptions& options, std::vector<const KnownFormat*>& chosen) {
    for (const KnownFormat& f : kKnownFormats) {
        if (options.formats.empty()) chosen.push_back(&f);
    }
    for (const std::string& name : options.formats) {
        const KnownFormat* found = nullptr;
        for (const KnownFormat& f : kKnownFormats) if (name == f.spelled) found = &f;
        if (!found) {
            std::fprintf(stderr, "error: the format \"%s\" is not in the proof's table; add it to kKnownFormats\n",
                         name.c_str());
            return false;
        }
        chosen.push_back(found);
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    ProofOptions options;
    int exitCode = 0;
    if (!parseProofOptions(argc, argv, options, exitCode)) return exitCode;
    std::vector<const KnownFormat*> formats;
    if (!chooseFormats(options, formats)) return 2;

    Patterns patterns;
    patterns.stride = options.all ? 1 : options.stride;
    patterns.stridedCount = patterns.stride ? (kPatternCount + patterns.stride - 1) / patterns.stride : 0;
    if (options.halves) patterns.halves = exactHalves(formats);

    Sweep sweep{.patterns = patterns, .formats = formats, .totals = {}};
    sweep.totals.resize(formats.size());
    std::atomic<bool> finished{false};
    std::thread progress(reportProgress, std::ref(sweep), std::cref(finished));
    std::vector<std::thread> workers;
    for (unsigned i = 0; i < options.threads; ++i) workers.emplace_back([&sweep] { sweep.work(); });
    for (std::thread& w : workers) w.join();
    finished = true;
    progress.join();

    std::printf("%llu patterns (stride %llu, %zu halves) in %zu formats on %u threads\n",
                static_cast<unsigned long long>(patterns.size()), static_cast<unsigned long long>(patterns.stride),
                patterns.halves.size(), formats.size(), options.threads);
    printTable(sweep);
    return sweep.failures == 0 ? 0 : 1;
}
