#pragma once

// Where the stream goes: a seekable file (the header is rewritten at the end). Every write is
// checked; the first failure sticks.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

namespace pl::ostrafen {

class Output {
public:
    virtual ~Output() = default;
    [[nodiscard]] virtual bool write(const void* data, size_t size) = 0;
    [[nodiscard]] virtual bool seek(uint64_t position) = 0;
    virtual uint64_t position() const = 0;
};

class FileOutput final : public Output {
public:
    explicit FileOutput(std::FILE* f) : f_(f) {}
    ~FileOutput() override;
    FileOutput(const FileOutput&) = delete;
    FileOutput& operator=(const FileOutput&) = delete;

    bool write(const void* data, size_t size) override;
    bool seek(uint64_t position) override;
    uint64_t position() const override { return pos_; }
    // Flushes and closes; false when anything could not be written.
    [[nodiscard]] bool close();

private:
    std::FILE* f_;
    uint64_t pos_ = 0;
    uint64_t end_ = 0;
};

}  // namespace pl::ostrafen
