#include "pngqueue.h"

#include <windows.h>

#include <algorithm>
#include <cstdio>

#include "module.h"

namespace {

constexpr size_t kWaitingPerWorker = 2;  // canvases queued per worker, to bound memory

// Each worker encodes with a heap of its own: the encoder makes many small
// allocations, and threads sharing the process heap spend more time waiting
// for its lock than encoding.
thread_local HANDLE workerHeap = nullptr;

void* heapAllocate(size_t bytes) { return HeapAlloc(workerHeap, 0, bytes); }
void* heapResize(void* p, size_t bytes) {
    return p == nullptr ? HeapAlloc(workerHeap, 0, bytes) : HeapReAlloc(workerHeap, 0, p, bytes);
}
void heapFree(void* p) {
    if (p != nullptr) HeapFree(workerHeap, 0, p);
}

}  // namespace

// The same encoder as writePng's, with the same settings; only its memory
// comes from the worker's heap.
#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STBIW_MALLOC(bytes) heapAllocate(bytes)
#define STBIW_REALLOC(p, bytes) heapResize(p, bytes)
#define STBIW_FREE(p) heapFree(p)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wunused-function"
#include "stb_image_write.h"
#pragma GCC diagnostic pop

namespace {

// writePng's file, byte for byte: stb's PNG of the packed RGB rows.
bool encodeAndWrite(const Canvas& canvas, const std::string& path) {
    static_assert(sizeof(Rgb) == 3, "the canvas is written as packed RGB rows");
    int bytes = 0;
    unsigned char* png = stbi_write_png_to_mem(reinterpret_cast<const unsigned char*>(canvas.pixels.data()),
                                               canvas.width * 3, canvas.width, canvas.height, 3, &bytes);
    if (png == nullptr) return false;
    bool written = writeFileBytes(path, png, static_cast<size_t>(bytes));
    heapFree(png);
    return written;
}

}  // namespace

PngQueue::PngQueue(int threads) : limit_(kWaitingPerWorker * std::max(threads, 1)) {
    int count = std::max(threads, 1);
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
    changed_.wait(lock, [&] { return jobs_.size() < limit_ || !failed_.empty(); });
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
    workerHeap = HeapCreate(HEAP_NO_SERIALIZE, 0, 0);
    if (workerHeap == nullptr) workerHeap = GetProcessHeap();
    std::unique_lock lock(mutex_);
    for (;;) {
        changed_.wait(lock, [&] { return !jobs_.empty() || stopping_; });
        if (jobs_.empty()) break;  // stopping, and nothing left
        Job job = std::move(jobs_.front());
        jobs_.pop_front();
        ++busy_;
        changed_.notify_all();
        lock.unlock();
        bool written = encodeAndWrite(job.canvas, job.path);
        lock.lock();
        --busy_;
        if (!written) failed_.push_back(job.path);
        changed_.notify_all();
    }
    if (workerHeap != GetProcessHeap()) HeapDestroy(workerHeap);
}

int processorCount() {
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    return std::max(1, static_cast<int>(info.dwNumberOfProcessors));
}
