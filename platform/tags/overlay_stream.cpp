/*
 * Presents an edited view of a file as an ordered list of pieces that cover the stream from 0 to
 * length_ without gaps, each either a range of the descriptor or bytes held in memory. Every edit
 * ends in replace(), which cuts the list at both ends of the edited range with splitAt() and swaps
 * what lies between. Reads walk the same list in readAt(), which goes back to the descriptor for
 * file pieces, so the file must not change while the stream is in use. After a first error, from
 * reading or writing, later edits are dropped, and changedRange() covers only those made before
 * it.
 */
#include "platform/tags/overlay_stream.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace pl::tags {

OverlayStream::OverlayStream(int fd, std::string name, std::size_t limit) : fd_(fd), name_(std::move(name)), limit_(limit) {
    struct stat st {};
    if (::fstat(fd_, &st) != 0) {
        error_ = errno;
        return;
    }
    fileSize_ = length_ = st.st_size;
    // An empty file gets no piece at all: a piece never has size 0, and the cuts in splitAt() keep
    // it so.
    if (length_ > 0) pieces_.push_back(Piece{true, 0, length_, {}});
}

// Adds up the sizes on the way, as a piece does not know its place in the stream. Cutting a
// 100-byte file piece at 10 leaves 10 bytes and adds a tail of 90 read from file offset 10, whose
// index is returned. At the stream's end the result is pieces_.size(), where an append goes.
std::size_t OverlayStream::splitAt(long long at) {
    long long start = 0;
    for (std::size_t i = 0; i < pieces_.size(); ++i) {
        Piece& p = pieces_[i];
        if (at == start) return i;
        if (at < start + p.size) {
            const long long cut = at - start;
            Piece tail;
            tail.fromFile = p.fromFile;
            tail.size = p.size - cut;
            if (p.fromFile) {
                tail.at = p.at + cut;
            } else {
                tail.data = p.data.substr(std::size_t(cut));
                p.data.resize(std::size_t(cut));
            }
            p.size = cut;
            pieces_.insert(pieces_.begin() + std::ptrdiff_t(i) + 1, std::move(tail));
            return i + 1;
        }
        start += p.size;
    }
    return pieces_.size();
}

// With a 100-byte file, replace(10, 5, "abc") cuts at 10 and 15, erases the 5-byte piece and puts
// a 3-byte data piece there: file 0-10, "abc", file 15-100, length 98.
void OverlayStream::replace(long long at, long long count, std::string data) {
    if (error_ != 0) return;
    if (held_ + data.size() > limit_) {
        error_ = ENOMEM;
        return;
    }
    if (at > length_) {  // writing past the end fills the gap with zeros, as a file does
        data.insert(0, std::size_t(at - length_), '\0');
        count = 0;
        at = length_;
    }
    count = std::min(count, length_ - at);
    const std::size_t first = splitAt(at);
    // This cut is never before the first one, so the index in first stays valid.
    const std::size_t last = splitAt(at + count);
    for (std::size_t i = first; i < last; ++i) held_ -= pieces_[i].data.size();
    pieces_.erase(pieces_.begin() + std::ptrdiff_t(first), pieces_.begin() + std::ptrdiff_t(last));
    length_ += static_cast<long long>(data.size()) - count;
    if (!data.empty()) {
        held_ += data.size();
        Piece p;
        p.fromFile = false;
        p.size = static_cast<long long>(data.size());
        p.data = std::move(data);
        pieces_.insert(pieces_.begin() + std::ptrdiff_t(first), std::move(p));
    }
}

std::size_t OverlayStream::readAt(long long at, char* into, std::size_t size) {
    std::size_t done = 0;
    long long start = 0;
    for (const Piece& p : pieces_) {
        if (done == size) break;
        const long long end = start + p.size;
        if (at + static_cast<long long>(done) < end) {
            const long long from = at + static_cast<long long>(done) - start;
            const std::size_t n = std::size_t(std::min<long long>(p.size - from, static_cast<long long>(size - done)));
            if (p.fromFile) {
                std::size_t got = 0;
                while (got < n) {
                    // pread leaves the descriptor's own offset alone, which belongs to the caller.
                    const ssize_t r = ::pread(fd_, into + done + got, n - got, off_t(p.at + from) + off_t(got));
                    if (r < 0 && errno == EINTR) continue;
                    if (r <= 0) {
                        // End of file inside a piece means the file has shrunk since the
                        // constructor measured it; as that sets no errno, it is recorded as EIO.
                        if (error_ == 0) error_ = r < 0 ? errno : EIO;
                        return done + got;
                    }
                    got += std::size_t(r);
                }
            } else {
                std::copy_n(p.data.data() + from, n, into + done);
            }
            done += n;
        }
        start = end;
    }
    return done;
}

TagLib::ByteVector OverlayStream::readBlock(unsigned long length) {
    const long long left = std::max(0LL, length_ - pos_);
    const auto want = std::size_t(std::min<long long>(static_cast<long long>(length), left));
    TagLib::ByteVector data(static_cast<unsigned>(want), '\0');
    const std::size_t got = readAt(pos_, data.data(), want);
    data.resize(static_cast<unsigned>(got));
    pos_ += long(got);
    return data;
}

void OverlayStream::writeBlock(const TagLib::ByteVector& data) {
    replace(pos_, static_cast<long long>(data.size()), std::string(data.data(), data.size()));
    if (error_ == 0) pos_ += long(data.size());
}

void OverlayStream::insert(const TagLib::ByteVector& data, unsigned long start, unsigned long replaced) {
    const long long at = std::min<long long>(static_cast<long long>(start), length_);
    replace(at, static_cast<long long>(replaced), std::string(data.data(), data.size()));
    if (error_ == 0) pos_ = long(at + static_cast<long long>(data.size()));
}

void OverlayStream::removeBlock(unsigned long start, unsigned long length) {
    const long long at = std::min<long long>(static_cast<long long>(start), length_);
    replace(at, static_cast<long long>(length), {});
}

void OverlayStream::seek(long offset, Position p) {
    long base = 0;
    if (p == Current) base = pos_;
    if (p == End) base = long(length_);
    // A position past the end is allowed: reading there gives nothing, and writing there makes
    // replace() fill the gap.
    pos_ = std::max(0L, base + offset);
}

void OverlayStream::truncate(long length) {
    const long long to = std::max(0L, length);
    if (to < length_) replace(to, length_ - to, {});
    else if (to > length_) replace(length_, 0, std::string(std::size_t(to - length_), '\0'));
}

std::pair<long long, long long> OverlayStream::changedRange() const {
    // A piece of the file at its own offset is unchanged; every other piece is a change.
    long long from = -1, to = -1, start = 0;
    // Widens the range from the first changed piece to the last. In a stream made of file 0-10, 3
    // new bytes and file 15-100, the last piece starts at 13 but comes from 15, so it counts as
    // changed too.
    for (const Piece& p : pieces_) {
        const bool same = p.fromFile && p.at == start;
        if (!same) {
            if (from < 0) from = start;
            to = start + p.size;
        }
        start += p.size;
    }
    if (length_ != fileSize_) {
        if (from < 0) from = std::min(length_, fileSize_);
        to = length_;
    }
    if (from < 0) return {0, 0};
    // A change that rewrote bytes as they were (a whole block rewritten for one field) starts
    // and, the length kept, ends where the bytes differ.
    auto& self = const_cast<OverlayStream&>(*this);
    std::vector<char> mine(1 << 16), theirs(1 << 16);
    // Loads the same n bytes of the stream and of the file, and returns how many can be compared,
    // which is fewer than n after a failed or short read.
    auto same = [&](long long at, std::size_t n) {
        if (self.readAt(at, mine.data(), n) != n) return std::size_t(0);
        std::size_t got = 0;
        while (got < n) {
            const ssize_t r = ::pread(fd_, theirs.data() + got, n - got, off_t(at) + off_t(got));
            if (r <= 0) break;
            got += std::size_t(r);
        }
        return got;
    };
    // Behind the file's end there is nothing to compare with, so those bytes stay in the range.
    const long long common = std::min(to, fileSize_);
    while (from < common) {
        const auto n = std::size_t(std::min<long long>(static_cast<long long>(mine.size()), common - from));
        const std::size_t got = same(from, n);
        const auto miss = std::mismatch(mine.begin(), mine.begin() + std::ptrdiff_t(got), theirs.begin());
        from += miss.first - mine.begin();
        // Goes on only after a full block of equal bytes; a difference or a short read ends the
        // trimming here.
        if (miss.first != mine.begin() + std::ptrdiff_t(n)) break;
    }
    // Trims from the back, block by block. If "abcdef" was rewritten as "abXdef", the range 0-6
    // has become 2-6 above and becomes 2-3 here.
    if (length_ == fileSize_) {
        while (to > from) {
            const long long at = std::max(from, to - static_cast<long long>(mine.size()));
            const auto n = std::size_t(to - at);
            const std::size_t got = same(at, n);
            std::size_t k = n;
            while (k > 0 && k <= got && mine[k - 1] == theirs[k - 1]) --k;
            // What could not be read counts as changed, so the range is left too wide rather than
            // too narrow.
            if (got != n) break;
            to = at + static_cast<long long>(k);
            if (k > 0) break;
        }
    }
    return {from, to};
}

}  // namespace pl::tags
