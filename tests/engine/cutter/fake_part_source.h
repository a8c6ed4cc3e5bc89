/*
 * Stands in for both ends of the part saver: a source that deals out constant samples and a sink
 * that keeps no sound. Both log what they are asked, so a test can run the saver between them and
 * then compare its reads, seeks, calls and block sizes with what it expects.
 */
#pragma once

#include "engine/cutter/part_saver.h"

#include <algorithm>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

namespace pl::test {

// A stereo document of `length` samples; `dryAfter` reads, every read comes back empty.
class FakeSource : public cutter::PartSource {
public:
    int64_t length = 1000000;
    int dryAfter = -1;
    int status = 0;
    int rate = 44100;
    std::vector<int64_t> reads, seeks;
    int Status() const override { return status; }
    int64_t Length() const override { return length; }
    int64_t Seek(int64_t s) override {
        seeks.push_back(s);
        pos = s;
        return s;
    }
    std::vector<int16_t> ReadArray(int64_t n) override {
        reads.push_back(n);
        // The read is logged before this check, so dryAfter 0 makes even the first read empty.
        if (dryAfter >= 0 && int(reads.size()) > dryAfter) return {};
        n = std::min(n, length - pos);
        pos += n;
        // Two values per sample: with the default length, a read of 4,000 at position 999,000 is
        // cut to 1,000 samples and returns 2,000 values.
        return std::vector<int16_t>(size_t(n) * 2, 7);
    }
    int SampleRate() const override { return rate; }
    int Channels() const override { return 2; }
    int64_t pos = 0;
};

// Records what the saver asks of the writer.
class FakeSink : public cutter::PartSink {
public:
    std::vector<std::string> calls;
    std::vector<size_t> writes;  // values per written block
    // A refused block still appears in `writes`, since WriteArray logs before it answers.
    bool failWrite = false;
    bool SetInputFormat(int r, int c) override {
        calls.push_back("input " + std::to_string(r) + " " + std::to_string(c));
        return true;
    }
    bool OpenWrite(const std::string& p) override {
        // Only the file name is logged, so expectations hold whatever the folder.
        calls.push_back("open " + std::filesystem::path(p).filename().string());
        return true;
    }
    // The saver's own hidden file: "open own".
    bool OpenWriteOwn(const std::string&) override {
        calls.push_back("open own");
        return true;
    }
    void ReserveTagRoom(std::size_t bytes) override { calls.push_back("room " + std::to_string(bytes)); }
    bool WriteArray(std::span<const int16_t> v) override {
        writes.push_back(v.size());
        return !failWrite;
    }
    bool Close() override {
        calls.push_back("close");
        return true;
    }
    void Abort() override { calls.push_back("abort"); }
    std::string LastError() const override { return "disk full"; }
};

}  // namespace pl::test
