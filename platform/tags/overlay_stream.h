#pragma once

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include <taglib/tiostream.h>

namespace pl::tags {

// A tag library stream that shows a file (a descriptor the caller owns, only read) with the
// changes written to the stream laid over it, and keeps only those changes: a save into it needs
// memory for what it writes, not a copy of the file. Moving the file's bytes (a tag that grows
// in front of the audio) costs nothing. Writes beyond `limit` bytes of changes fail (error()
// ENOMEM) and are dropped. Used by one thread at a time.
class OverlayStream final : public TagLib::IOStream {
public:
    OverlayStream(int fd, std::string name, std::size_t limit);

    // errno of the first failure (ENOMEM: the changes outgrew the limit); 0 while none failed.
    int error() const { return error_; }
    // The range [from, to) of the stream that differs from the file at the same offsets (every
    // byte from `from` on when the length changed); from == to when nothing changed.
    std::pair<long long, long long> changedRange() const;
    // Reads size bytes at `at` into `into`; the bytes read.
    std::size_t readAt(long long at, char* into, std::size_t size);

    TagLib::FileName name() const override { return name_.c_str(); }
    TagLib::ByteVector readBlock(unsigned long length) override;
    void writeBlock(const TagLib::ByteVector& data) override;
    void insert(const TagLib::ByteVector& data, unsigned long start = 0, unsigned long replace = 0) override;
    void removeBlock(unsigned long start = 0, unsigned long length = 0) override;
    bool readOnly() const override { return false; }
    bool isOpen() const override { return fd_ >= 0; }
    void seek(long offset, Position p = Beginning) override;
    long tell() const override { return pos_; }
    long length() override { return long(length_); }
    void truncate(long length) override;

private:
    // A run of the stream: `size` bytes of the file from `at`, or the bytes of `data`.
    struct Piece {
        bool fromFile = true;
        long long at = 0;
        long long size = 0;
        std::string data;
    };
    // Puts data in place of [at, at + count) (at within the stream).
    void replace(long long at, long long count, std::string data);
    // The index of the piece that starts at `at`, splitting the one that holds it.
    std::size_t splitAt(long long at);

    int fd_;
    std::string name_;
    std::size_t limit_;
    std::size_t held_ = 0;  // bytes of data pieces
    long long fileSize_ = 0;
    long long length_ = 0;
    long pos_ = 0;
    int error_ = 0;
    std::vector<Piece> pieces_;
};

}  // namespace pl::tags
