/*
 * Ties a stdio stream to a hidden partial file, so that content reaches the target's name only
 * after it was flushed and closed without error.
 */
#include "platform/temp/partial_stream.h"

#include <unistd.h>

#include <cerrno>

namespace pl::temp {

bool PartialStream::open(const std::filesystem::path& target, std::size_t bufferBytes, Commit how) {
    auto partial = createPartialBeside(target);
    if (!partial) return false;
    partial_ = std::move(*partial);
    target_ = target;
    how_ = how;
    const int fd = partial_.takeFd();
    file_.reset(::fdopen(fd, "wb"));
    if (!file_) {
        ::close(fd);
        return false;
    }
    if (bufferBytes > 0) std::setvbuf(file_.get(), nullptr, _IOFBF, bufferBytes);
    return true;
}

bool PartialStream::commit() {
    if (!file_) return false;
    // Released first, so that fclose runs exactly once, also after a failed flush; the partial
    // file then stays uncommitted.
    std::FILE* f = file_.release();
    const bool flushed = std::fflush(f) == 0 && !std::ferror(f);
    const bool closed = std::fclose(f) == 0;
    if (!flushed || !closed) return false;
    return partial_.commit(target_, how_).ok();
}

}  // namespace pl::temp
