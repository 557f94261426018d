// PNG files of canvases: written one by one (writePng) or on worker threads
// while the caller goes on drawing (PngQueue: frames of a flight, previews
// of a batch). A canvas gives the same file however it is written, on
// whichever thread and in whatever order the files are finished, and on
// every build and machine: the encoder is linked in and its settings fixed.
#pragma once

#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "raster.h"

// Writes a PNG; the path may be a Linux path. False, leaving no file behind,
// when it cannot be written.
bool writePng(const Canvas& canvas, const std::string& path);

class PngQueue {
public:
    // At most this many canvases wait to be encoded, whatever the number of
    // workers: memory stays bounded however fast the caller draws.
    static constexpr size_t kWaiting = 4;
    // Workers beyond this would find nothing to do: one encodes a flight's
    // sheet in about the time eight sheets take to draw.
    static constexpr int kMaxWorkers = 8;

    // min(`threads`, kMaxWorkers) workers, at least one, all running once it
    // returns; so at most kWaiting + kMaxWorkers canvases are held at any time.
    explicit PngQueue(int threads);
    ~PngQueue();  // finishes what was queued
    PngQueue(const PngQueue&) = delete;
    PngQueue& operator=(const PngQueue&) = delete;

    // Queues `canvas` for `path`; waits while the queue is full. False once a
    // file could not be written (nothing more is queued then).
    bool write(Canvas canvas, std::string path);

    // Waits until every queued file is written; false, with the paths that
    // could not be written, if any could not.
    bool finish(std::vector<std::string>* failed);

private:
    struct Job {
        Canvas canvas;
        std::string path;
    };
    void work();

    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Job> jobs_;
    size_t busy_ = 0;
    bool stopping_ = false;
    int running_ = 0;  // workers that have started
    std::vector<std::string> failed_;
    std::vector<std::thread> workers_;
};

// Worker threads worth having on this machine: one per processor.
int processorCount();
