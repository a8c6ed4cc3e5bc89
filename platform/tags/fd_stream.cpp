/*
 * Gives TagLib random access to an open file descriptor, with every read and write made at an
 * explicit offset, so the position lives in pos_ and not in the descriptor. Edits that change the
 * length shift the tail of the file in place through move(), and the bytes go out through
 * writeAt(). The first failure stays in error_, and from then on the writing methods do nothing,
 * so a caller can run a series of edits and look at the error once at the end.
 */
#include "platform/tags/fd_stream.h"

#include <algorithm>
#include <cerrno>
#include <limits>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace pl::tags {

namespace {
constexpr long long kChunk = 1 << 20;

// `offset` capped at `limit` (never negative), compared unsigned: a huge offset is no negative one.
long long capped(unsigned long offset, long long limit) {
    return limit <= 0 ? 0 : static_cast<long long>(std::min(offset, static_cast<unsigned long>(limit)));
}
}  // namespace

void FdStream::fail(int err) {
    // The first error wins, as later ones tend to follow from it. An errno of 0 becomes EIO,
    // because 0 in error_ means no failure.
    if (error_ == 0) error_ = err != 0 ? err : EIO;
}

long FdStream::length() {
    struct stat st {};
    if (::fstat(fd_, &st) != 0) {
        fail(errno);
        return 0;
    }
    return long(st.st_size);
}

TagLib::ByteVector FdStream::readBlock(unsigned long length) {
    // A size read from a damaged header can be anything, above 2^63 too: never more than the
    // file holds, compared unsigned so that no such size turns negative.
    const long size = this->length();
    // A position at or past the end leaves 0 bytes, which gives an empty block.
    const unsigned long left = pos_ < size ? static_cast<unsigned long>(size - pos_) : 0;
    const auto want = static_cast<std::size_t>(
        std::min({length, left, static_cast<unsigned long>(std::numeric_limits<unsigned>::max())}));
    TagLib::ByteVector data(static_cast<unsigned>(want), '\0');
    std::size_t got = 0;
    while (got < want) {
        const ssize_t n = ::pread(fd_, data.data() + got, want - got, off_t(pos_) + off_t(got));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) fail(errno);
        if (n <= 0) break;
        got += std::size_t(n);
    }
    // The end of the file or a read error can leave fewer bytes than asked for; the block shrinks
    // to those that came, and pos_ advances by the same number.
    data.resize(static_cast<unsigned>(got));
    pos_ += long(got);
    return data;
}

bool FdStream::writeAt(long long at, const char* data, std::size_t size) {
    if (error_ != 0) return false;
    if (readOnly_) {
        fail(EBADF);
        return false;
    }
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::pwrite(fd_, data + done, size - done, off_t(at) + off_t(done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // A write that takes no bytes sets no errno; counting it as a full disk also keeps the
            // loop from spinning.
            fail(n < 0 ? errno : ENOSPC);
            return false;
        }
        done += std::size_t(n);
    }
    return true;
}

void FdStream::writeBlock(const TagLib::ByteVector& data) {
    if (writeAt(pos_, data.data(), data.size())) pos_ += long(data.size());
}

bool FdStream::move(long long from, long long to, long long count) {
    if (from == to || count <= 0) return true;
    std::vector<char> buffer(std::size_t(std::min(count, kChunk)));
    // Growing, the tail moves from its end back; shrinking, from its start on: no byte is
    // overwritten before it was moved.
    for (long long done = 0; done < count;) {
        const long long n = std::min(kChunk, count - done);
        // With 2.5 MiB to move towards the end, the chunks start at offsets 1.5 MiB, 0.5 MiB and
        // 0, the last one half a MiB long.
        const long long offset = to > from ? count - done - n : done;
        long long got = 0;
        while (got < n) {
            const ssize_t r = ::pread(fd_, buffer.data() + got, std::size_t(n - got), off_t(from + offset + got));
            if (r < 0 && errno == EINTR) continue;
            if (r <= 0) {
                // The range was measured before the move, so an end of file inside it is an error,
                // not a short result.
                fail(r < 0 ? errno : EIO);
                return false;
            }
            got += r;
        }
        if (!writeAt(to + offset, buffer.data(), std::size_t(n))) return false;
        done += n;
    }
    return true;
}

void FdStream::insert(const TagLib::ByteVector& data, unsigned long start, unsigned long replace) {
    if (error_ != 0) return;
    const long long size = length();
    const long long at = capped(start, size);
    // Capped by what follows `at`, so the tail length size - at - gone cannot be negative.
    const long long gone = capped(replace, size - at);
    const long long added = static_cast<long long>(data.size());
    if (added != gone) {
        // The tail must move before the new data is written, or a longer block would overwrite it.
        // In a file of 100 bytes, putting 50 bytes in place of 20 at 10 moves 70 bytes from 30 to
        // 60, and the file grows to 130.
        if (!move(at + gone, at + added, size - at - gone)) return;
        // Only a shorter block leaves stale bytes at the end: 5 bytes in place of those 20 cut the
        // file to 85.
        if (added < gone && ::ftruncate(fd_, off_t(size - gone + added)) != 0) return fail(errno);
    }
    if (writeAt(at, data.data(), data.size())) pos_ = long(at + added);
}

void FdStream::removeBlock(unsigned long start, unsigned long length) {
    if (error_ != 0) return;
    const long long size = this->length();
    const long long at = capped(start, size);
    const long long gone = capped(length, size - at);
    if (!move(at + gone, at, size - at - gone)) return;
    if (::ftruncate(fd_, off_t(size - gone)) != 0) fail(errno);
}

void FdStream::seek(long offset, Position p) {
    long base = 0;
    if (p == Current) base = pos_;
    // A position that is neither Current nor End counts from the start, base 0.
    if (p == End) base = length();
    // base is never negative, so only a sum past the largest offset can overflow.
    pos_ = offset > std::numeric_limits<long>::max() - base ? std::numeric_limits<long>::max() : std::max(0L, base + offset);
}

void FdStream::truncate(long length) {
    if (error_ != 0) return;
    if (readOnly_) return fail(EBADF);
    // A negative length empties the file; pos_ stays where it was, even past the new end.
    if (::ftruncate(fd_, off_t(std::max(0L, length))) != 0) fail(errno);
}

}  // namespace pl::tags
