#include "pngqueue.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <thread>

#include <zlib.h>

#include "core/platform.h"

namespace {

// The encoding. These pictures are flat faces with antialiased edges:
// unfiltered rows at a low level give smaller files than stb's adaptive
// filters at its highest, in a tenth of the time (the Up and Sub filters
// turn the flat areas' runs into noise that deflate's matches miss). The
// zlib linked into the bench fixes the bytes for these settings.
constexpr int kLevel = 3;
// A small picture costs little at any level: the highest keeps even a tiny
// one within stb's size.
constexpr int kSmallLevel = 9;
constexpr size_t kSmallPixels = 16 * 1024;
constexpr int kWindowBits = 15;  // zlib format, the 32 KiB window PNG allows
constexpr int kMemoryLevel = 8;
constexpr uint8_t kFilterNone = 0;
constexpr size_t kChunkBytes = 64 * 1024;  // pixel data in IDAT chunks of at most this
constexpr uint8_t kColourTypeRgb = 2;
constexpr uint8_t kBitDepth = 8;
constexpr uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};

void bigEndian(uint8_t* out, uint32_t v) {
    out[0] = static_cast<uint8_t>(v >> 24);
    out[1] = static_cast<uint8_t>(v >> 16);
    out[2] = static_cast<uint8_t>(v >> 8);
    out[3] = static_cast<uint8_t>(v);
}

// A PNG being written: remembers the first failed write.
struct PngFile {
    FILE* file;
    bool ok = true;

    void put(const void* bytes, size_t n) {
        if (ok && n > 0 && std::fwrite(bytes, 1, n, file) != n) ok = false;
    }
    void chunk(const char (&type)[5], const uint8_t* data, size_t n) {
        uint8_t head[8];
        bigEndian(head, static_cast<uint32_t>(n));
        std::memcpy(head + 4, type, 4);
        put(head, sizeof head);
        put(data, n);
        uLong crc = crc32(0, head + 4, 4);
        // (crc32 of a null buffer is the initial value, not the sum so far.)
        if (n > 0) crc = crc32(crc, data, static_cast<uInt>(n));
        uint8_t tail[4];
        bigEndian(tail, static_cast<uint32_t>(crc));
        put(tail, sizeof tail);
    }
};

// Deflates the rows, each after its filter byte, into IDAT chunks.
bool writePixels(PngFile& png, const Canvas& canvas) {
    z_stream z = {};
    const size_t pixels = static_cast<size_t>(canvas.width) * canvas.height;
    const int level = pixels <= kSmallPixels ? kSmallLevel : kLevel;
    if (deflateInit2(&z, level, Z_DEFLATED, kWindowBits, kMemoryLevel, Z_DEFAULT_STRATEGY) != Z_OK) return false;
    std::vector<uint8_t> out(kChunkBytes);
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    bool ok = true;
    auto feed = [&](const void* bytes, size_t n, int flush) {
        z.next_in = static_cast<Bytef*>(const_cast<void*>(bytes));
        z.avail_in = static_cast<uInt>(n);
        int status = Z_OK;
        do {
            status = deflate(&z, flush);
            if (status == Z_STREAM_ERROR) ok = false;
            if (z.avail_out == 0 || (status == Z_STREAM_END && z.avail_out < out.size())) {
                png.chunk("IDAT", out.data(), out.size() - z.avail_out);
                z.next_out = out.data();
                z.avail_out = static_cast<uInt>(out.size());
            }
        } while (ok && (z.avail_in > 0 || (flush == Z_FINISH && status != Z_STREAM_END)));
    };
    const size_t rowBytes = static_cast<size_t>(canvas.width) * sizeof(Rgb);
    for (int y = 0; y < canvas.height && ok; ++y) {
        feed(&kFilterNone, 1, Z_NO_FLUSH);
        feed(&canvas.pixels[static_cast<size_t>(y) * canvas.width], rowBytes, Z_NO_FLUSH);
    }
    if (ok) feed(nullptr, 0, Z_FINISH);
    deflateEnd(&z);
    return ok;
}

bool encodeTo(FILE* file, const Canvas& canvas) {
    static_assert(sizeof(Rgb) == 3, "the canvas is written as packed RGB rows");
    PngFile png = {file};
    png.put(kSignature, sizeof kSignature);
    uint8_t header[13] = {};
    bigEndian(header, static_cast<uint32_t>(canvas.width));
    bigEndian(header + 4, static_cast<uint32_t>(canvas.height));
    header[8] = kBitDepth;
    header[9] = kColourTypeRgb;  // compression, filter method and interlace stay 0
    png.chunk("IHDR", header, sizeof header);
    if (!writePixels(png, canvas)) return false;
    png.chunk("IEND", nullptr, 0);
    return png.ok;
}

}  // namespace

bool writePng(const Canvas& canvas, const std::string& path) {
    FILE* file = std::fopen(systemPath(path).c_str(), "wb");
    if (file == nullptr) return false;
    bool written = encodeTo(file, canvas);
    if (std::fclose(file) != 0) written = false;
    if (!written) removeWrittenFile(path);  // half a picture would pass for a whole one
    return written;
}

PngQueue::PngQueue(int threads) {
    int count = std::clamp(threads, 1, kMaxWorkers);
    for (int i = 0; i < count; ++i) {
        workers_.emplace_back([this] {
            {
                std::unique_lock lock(mutex_);
                ++running_;
            }
            changed_.notify_all();
            work();
        });
    }
    // Running, not only created: a thread's first moments call the entry
    // point of every module loaded by then.
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return running_ == count; });
}

PngQueue::~PngQueue() {
    {
        std::unique_lock lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    for (std::thread& t : workers_) t.join();
}

bool PngQueue::write(Canvas canvas, std::string path) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return jobs_.size() < kWaiting || !failed_.empty(); });
    if (!failed_.empty()) return false;
    jobs_.push_back({std::move(canvas), std::move(path)});
    changed_.notify_all();
    return true;
}

bool PngQueue::finish(std::vector<std::string>* failed) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return jobs_.empty() && busy_ == 0; });
    if (failed != nullptr) *failed = failed_;
    return failed_.empty();
}

void PngQueue::work() {
    std::unique_lock lock(mutex_);
    for (;;) {
        changed_.wait(lock, [&] { return !jobs_.empty() || stopping_; });
        if (jobs_.empty()) break;  // stopping, and nothing left
        Job job = std::move(jobs_.front());
        jobs_.pop_front();
        ++busy_;
        changed_.notify_all();
        lock.unlock();
        bool written = writePng(job.canvas, job.path);
        lock.lock();
        --busy_;
        if (!written) failed_.push_back(job.path);
        changed_.notify_all();
    }
}

int processorCount() { return std::max(1, static_cast<int>(std::thread::hardware_concurrency())); }
