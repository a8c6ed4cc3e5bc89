/*
 * Wraps a pipe descriptor in a stdio stream through fopencookie, so that a blocked read can end
 * early. The heap-allocated State is the cookie: the setters put limits into it, the read callback
 * consults them each time it has to wait and records there why it gave up. No lock guards State,
 * so limits are to be set from the reading thread.
 */
#include "platform/process/pipe_stream.h"

#include <algorithm>
#include <cerrno>
#include <poll.h>
#include <utility>
#include <unistd.h>

namespace pl::process {

struct PipeStream::State {
    int fd = -1;
    const pl::CancelFlag* cancel = nullptr;
    std::optional<std::chrono::steady_clock::time_point> deadline;
    std::optional<std::chrono::milliseconds> idleLimit;
    ReadStop stop = ReadStop::None;
};

namespace {

using Clock = std::chrono::steady_clock;

// Polls for input for at most `ms`; >0 ready (or hung up), 0 nothing yet, <0 error.
int waitReadable(int fd, int ms) {
    pollfd p{fd, POLLIN, 0};
    for (;;) {
        const int r = ::poll(&p, 1, ms);
        if (r >= 0 || errno != EINTR) return r;
    }
}

// Returns the byte count, 0 at end of file, or -1 with errno set, which stdio turns into the
// stream's error indicator.
ssize_t readCookie(void* cookie, char* buf, size_t size) {
    auto* s = static_cast<PipeStream::State*>(cookie);
    // A call returns as soon as anything comes, so its own wait is the time nothing came.
    const std::optional<Clock::time_point> idleUntil =
        s->idleLimit ? std::optional(Clock::now() + *s->idleLimit) : std::nullopt;
    for (;;) {
        // What is there is taken without looking at the flag or the clock.
        int ready = waitReadable(s->fd, 0);
        if (ready == 0) {
            if (s->cancel && s->cancel->load() != 0) {
                s->stop = ReadStop::Cancelled;
                errno = ECANCELED;
                return -1;
            }
            int slice = int(PipeStream::kSlice.count());
            // The shortest limit sets the sleep: with 30 ms to the deadline and 20 ms of idle time
            // left, slice goes 50, 30, 20. If both have passed, the deadline is the reason
            // reported.
            const std::pair<std::optional<Clock::time_point>, ReadStop> limits[] = {{s->deadline, ReadStop::TimedOut},
                                                                                    {idleUntil, ReadStop::Idle}};
            for (const auto& [until, why] : limits) {
                if (!until) continue;
                // Rounded up, so 0.4 ms left counts as 1 and not as already passed.
                const auto left = std::chrono::ceil<std::chrono::milliseconds>(*until - Clock::now());
                if (left.count() <= 0) {
                    s->stop = why;
                    errno = ETIMEDOUT;
                    return -1;
                }
                slice = int(std::min<int64_t>(slice, left.count()));
            }
            ready = waitReadable(s->fd, slice);
            if (ready == 0) continue;
        }
        if (ready < 0) return -1;
        // A hang-up also counts as ready: read then drains what is left and finally returns 0.
        const ssize_t n = ::read(s->fd, buf, size);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        return n;
    }
}

int closeCookie(void* cookie) {
    auto* s = static_cast<PipeStream::State*>(cookie);
    const int r = s->fd >= 0 ? ::close(s->fd) : 0;
    s->fd = -1;
    return r;
}

}  // namespace

PipeStream::PipeStream(int fd, const pl::CancelFlag* cancel) : state_(std::make_unique<State>()) {
    state_->fd = fd;
    state_->cancel = cancel;
    const cookie_io_functions_t io{readCookie, nullptr, nullptr, closeCookie};
    file_ = ::fopencookie(state_.get(), "rb", io);
    // Without a stream no fclose will ever run the close callback, so the descriptor is closed
    // here.
    if (!file_) (void)closeCookie(state_.get());
}

PipeStream::~PipeStream() {
    // Runs before state_ is destroyed, which the close callback still needs.
    if (file_) std::fclose(file_);  // closes the descriptor
}

void PipeStream::setDeadline(std::optional<Clock::time_point> until) { state_->deadline = until; }

void PipeStream::setIdleLimit(std::optional<std::chrono::milliseconds> limit) { state_->idleLimit = limit; }

ReadStop PipeStream::stopped() const { return state_->stop; }

}  // namespace pl::process
