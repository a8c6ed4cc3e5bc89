#pragma once

// A stdio read stream over a pipe whose waits wake for a cancel and can be given a time limit.
// A plain read of a pipe blocks until the writer writes or closes, however long that takes; here
// a read that has to wait polls the descriptor in short slices, and gives up (the stream's error
// indicator set) as soon as the cancel flag is raised, the deadline has passed or nothing has come
// for longer than the idle limit. Data already there is always read first, so a cancel never
// cuts a stream that is flowing.
//
// Thread model: the stream is read by one thread; the cancel flag may be raised from any thread.

#include <chrono>
#include <cstdio>
#include <memory>
#include <optional>

#include "platform/cancel/cancel_flag.h"

namespace pl::process {

enum class ReadStop {
    None,       // no read has given up
    Cancelled,  // the cancel flag was raised while a read waited
    TimedOut,   // the deadline passed while a read waited
    Idle,       // nothing came for longer than the idle limit
};

class PipeStream {
public:
    // Takes the descriptor (closed with the stream). `cancel` may be null.
    PipeStream(int fd, const pl::CancelFlag* cancel);
    ~PipeStream();  // closes the stream and its descriptor
    PipeStream(const PipeStream&) = delete;
    PipeStream& operator=(const PipeStream&) = delete;

    // The stream; null when it could not be made (the descriptor is closed then).
    [[nodiscard]] std::FILE* get() const { return file_; }
    // From now on a read that would wait past `until` gives up; nullopt: no limit.
    void setDeadline(std::optional<std::chrono::steady_clock::time_point> until);
    // From now on a read that waits longer than `limit` with nothing coming gives up; nullopt:
    // no limit.
    void setIdleLimit(std::optional<std::chrono::milliseconds> limit);
    // Why the last read gave up, if one did.
    [[nodiscard]] ReadStop stopped() const;

    // How long a waiting read sleeps between two looks at the cancel flag.
    static constexpr std::chrono::milliseconds kSlice{50};

    struct State;  // what the stream's read function works with

private:
    std::unique_ptr<State> state_;
    std::FILE* file_ = nullptr;
};

}  // namespace pl::process
