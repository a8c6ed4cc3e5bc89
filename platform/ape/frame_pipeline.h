#pragma once

#include "platform/ape/ape_frame_encoder.h"

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace pl::ape::detail {

struct FrameFormat {
    int32_t level = 0;
    int channels = 0;
    int bitsPerSample = 0;
    uint32_t blocksPerFrame = 0;
    uint32_t blockAlign() const { return static_cast<uint32_t>(channels * bitsPerSample / 8); }
};

// Frames are independent (every stage starts afresh at each one), so they are encoded on
// worker threads while the calling thread reads the input, writes the output in order and
// reports progress. With no workers everything runs on the calling thread.
class FramePipeline {
public:
    struct Slot {
        std::vector<uint8_t> pcm;    // the frame's WAV bytes, filled by the caller
        uint32_t blocks = 0;
        std::vector<uint8_t> coded;  // the encoded frame, filled by a worker
        bool failed = false;         // no memory for `coded`
    };

    FramePipeline(const FrameFormat& format, unsigned workers);
    ~FramePipeline();
    FramePipeline(const FramePipeline&) = delete;
    FramePipeline& operator=(const FramePipeline&) = delete;

    // Workers worth starting for `frames` frames on this machine.
    static unsigned defaultWorkers(uint64_t frames);

    std::size_t slotCount() const { return slots_.size(); }
    // The caller fills slot(i).pcm and .blocks, then submits it; wait() returns it encoded.
    Slot& slot(std::size_t index) { return slots_[index]; }
    void submit(std::size_t index);
    Slot& wait(std::size_t index);

private:
    struct Worker {
        explicit Worker(const FrameFormat& format);
        FrameEncoder encoder;
        std::vector<int32_t> ch0, ch1;
    };
    void encode(Worker& worker, Slot& slot);
    void run(Worker& worker);

    FrameFormat format_;
    std::vector<Slot> slots_;
    std::vector<char> done_;  // per slot, guarded by mutex_ when there are threads
    std::vector<std::unique_ptr<Worker>> workers_;  // made here, so a failure reaches the caller
    Worker* inline_ = nullptr;  // the first worker, when there are no threads

    std::mutex mutex_;
    std::condition_variable work_, finished_;
    std::deque<std::size_t> queue_;
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};

}  // namespace pl::ape::detail
