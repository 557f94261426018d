// PNG files written on worker threads while the caller goes on drawing:
// frames of a flight, previews of a batch. Each file holds exactly what
// writePng (raster.h) writes for its canvas, whichever thread encodes it and
// in whatever order the files are finished.
#pragma once

#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "raster.h"

class PngQueue {
public:
    // `threads` workers (at least one), all running once it returns; at most
    // twice as many canvases wait.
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
    size_t limit_;
    bool stopping_ = false;
    int running_ = 0;  // workers that have started
    std::vector<std::string> failed_;
    std::vector<std::thread> workers_;
};

// Worker threads worth having on this machine: one per processor.
int processorCount();
