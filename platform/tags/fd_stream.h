#pragma once

#include <string>

#include <taglib/tiostream.h>

namespace pl::tags {

// A tag library stream over a descriptor the caller owns, reading and writing at offsets of its
// own. It keeps the first failed write (or read) with its errno and writes nothing after it: the
// library's own file stream ignores short writes, so a save on a full disk left a cut file and
// reported success. Used by one thread at a time.
class FdStream final : public TagLib::IOStream {
public:
    // name: the path the file stands for; the library takes its kind from its ending.
    FdStream(int fd, std::string name, bool readOnly) : fd_(fd), name_(std::move(name)), readOnly_(readOnly) {}

    // errno of the first failed write or read; 0 while none failed.
    int error() const { return error_; }

    TagLib::FileName name() const override { return name_.c_str(); }
    TagLib::ByteVector readBlock(unsigned long length) override;
    void writeBlock(const TagLib::ByteVector& data) override;
    void insert(const TagLib::ByteVector& data, unsigned long start = 0, unsigned long replace = 0) override;
    void removeBlock(unsigned long start = 0, unsigned long length = 0) override;
    bool readOnly() const override { return readOnly_; }
    bool isOpen() const override { return fd_ >= 0; }
    void seek(long offset, Position p = Beginning) override;
    long tell() const override { return pos_; }
    long length() override;
    void truncate(long length) override;

private:
    bool writeAt(long long at, const char* data, std::size_t size);
    // Moves count bytes from `from` to `to`, the ranges may overlap.
    bool move(long long from, long long to, long long count);
    void fail(int err);

    int fd_;
    std::string name_;
    bool readOnly_;
    long pos_ = 0;
    int error_ = 0;
};

}  // namespace pl::tags
