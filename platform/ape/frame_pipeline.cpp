/*
 * Turns slots of PCM bytes into encoded frames, on worker threads or, when none is running, inside
 * submit() on the caller's thread. The caller fills a slot and submits its index; the index passes
 * through a queue to a worker, which encodes without holding the lock and then raises the slot's
 * done flag. wait() takes that flag down and hands the slot back. The mutex guards the queue, the
 * flags and the stop request but not the slots' contents, so the caller must leave a slot alone
 * between submit() and the return of wait().
 */
#include "platform/ape/frame_pipeline.h"

#include <algorithm>
#include <new>

#include <sched.h>

extern "C" {
#include <libavutil/crc.h>
}

namespace pl::ape::detail {

namespace {

constexpr unsigned kMaxWorkers = 8;

}  // namespace

FramePipeline::Worker::Worker(const FrameFormat& format)
    : encoder(format.level, format.channels, format.blocksPerFrame), ch0(format.blocksPerFrame),
      ch1(format.channels == 2 ? format.blocksPerFrame : 0) {}

unsigned FramePipeline::defaultWorkers(uint64_t frames) {
    // The CPUs this process may run on (taskset, cgroups' cpusets), not all the machine has:
    // pinned to one CPU, extra workers would only take turns with the reading thread.
    unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0) cores = std::max(1, CPU_COUNT(&set));
    if (cores < 2 || frames < 2) return 0;
    // With 16 CPUs, 100 frames get 8 workers and 5 frames get 5.
    return static_cast<unsigned>(std::min<uint64_t>({cores, kMaxWorkers, frames}));
}

// Two slots per worker let the caller fill one while another is being encoded: 4 workers get 8
// slots. Inline encoding needs one, as submit() finishes it before returning.
FramePipeline::FramePipeline(const FrameFormat& format, unsigned workers)
    : format_(format), slots_(workers ? 2 * workers : 1), done_(slots_.size(), 0) {
    for (Slot& s : slots_) s.pcm.resize(static_cast<std::size_t>(format.blocksPerFrame) * format.blockAlign());
    // Made even for zero workers, since inline encoding uses its encoder and buffers.
    workers_.push_back(std::make_unique<Worker>(format_));
    for (unsigned i = 1; i < workers; ++i) workers_.push_back(std::make_unique<Worker>(format_));
    try {
        // Started last, so that the slots and workers the threads refer to are complete and no
        // longer move.
        for (unsigned i = 0; i < workers; ++i) threads_.emplace_back([this, i] { run(*workers_[i]); });
    } catch (const std::system_error&) {
        // No threads to be had: whatever started still works, else the caller's thread does.
    }
    if (threads_.empty()) inline_ = workers_.front().get();
}

FramePipeline::~FramePipeline() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // run() tests this before the queue, so frames still queued are dropped; one being encoded
        // is finished before join() returns.
        stopping_ = true;
    }
    work_.notify_all();
    for (std::thread& t : threads_) t.join();
}

void FramePipeline::submit(std::size_t index) {
    if (inline_) {
        encode(*inline_, slots_[index]);
        done_[index] = 1;
        return;
    }
    {
        std::lock_guard<std::mutex> lock(mutex_);
        done_[index] = 0;
        queue_.push_back(index);
    }
    work_.notify_one();
}

FramePipeline::Slot& FramePipeline::wait(std::size_t index) {
    if (inline_) {
        done_[index] = false;
        return slots_[index];
    }
    std::unique_lock<std::mutex> lock(mutex_);
    // Blocks until this very slot is done, whatever order the workers finish in. Each wait needs
    // its own submit(), as the flag is taken down again.
    finished_.wait(lock, [&] { return done_[index] != 0; });
    done_[index] = false;
    return slots_[index];
}

void FramePipeline::run(Worker& worker) {
    for (;;) {
        std::size_t index;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            work_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
            if (stopping_) return;
            index = queue_.front();
            queue_.pop_front();
        }
        encode(worker, slots_[index]);
        {
            std::lock_guard<std::mutex> lock(mutex_);
            done_[index] = 1;
        }
        finished_.notify_all();
    }
}

void FramePipeline::encode(Worker& worker, Slot& slot) {
    const uint32_t blocks = slot.blocks;
    const uint8_t* p = slot.pcm.data();
    const std::size_t bytes = static_cast<std::size_t>(blocks) * format_.blockAlign();
    // The CRC the decoders check is that of the PCM bytes they write, which are these.
    const uint32_t crc = ~av_crc(av_crc_get_table(AV_CRC_32_IEEE_LE), 0xFFFFFFFFu, p, bytes);

    int32_t* c0 = worker.ch0.data();
    int32_t* c1 = worker.ch1.data();
    const bool stereo = format_.channels == 2;
    switch (format_.bitsPerSample) {
    case 8:
        for (uint32_t i = 0; i < blocks; ++i) {
            // 8-bit WAV samples are unsigned around 128: byte 0 becomes -128 and 255 becomes 127.
            c0[i] = int32_t(*p++) - 128;
            if (stereo) c1[i] = int32_t(*p++) - 128;
        }
        break;
    case 16:
        for (uint32_t i = 0; i < blocks; ++i) {
            c0[i] = int16_t(uint16_t(p[0] | (p[1] << 8)));
            p += 2;
            if (stereo) {
                c1[i] = int16_t(uint16_t(p[0] | (p[1] << 8)));
                p += 2;
            }
        }
        break;
    default:
        for (uint32_t i = 0; i < blocks; ++i) {
            // The three bytes fill the top of the word so that the shift back extends the sign: FF
            // FF FF becomes 0xFFFFFF00, then -1.
            c0[i] = int32_t(uint32_t(p[0]) << 8 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 24) >> 8;
            p += 3;
            if (stereo) {
                c1[i] = int32_t(uint32_t(p[0]) << 8 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 24) >> 8;
                p += 3;
            }
        }
        break;
    }
    // The encoder appends, so the slot's previous frame must go first.
    slot.coded.clear();
    slot.failed = false;
    // An exception leaving a worker thread would end the process, so lack of memory travels back
    // as a flag.
    try {
        worker.encoder.encode(c0, stereo ? c1 : nullptr, blocks, crc, slot.coded);
    } catch (const std::bad_alloc&) {
        slot.failed = true;  // reported by the caller's thread
    }
}

}  // namespace pl::ape::detail
