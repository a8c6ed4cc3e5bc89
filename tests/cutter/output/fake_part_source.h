/*
 * Stands in for an open document under the part saver: it deals out samples of one constant value
 * and logs the sizes and places asked for, so a test can check the reading pattern without a sound
 * file.
 */
#pragma once

#include "cutter/output/part_saver.h"

#include <algorithm>
#include <string>
#include <vector>

namespace pl::test {

// A stereo document of `length` samples; `dryAfter` reads, every read comes back empty.
class FakeSource : public cutter::PartSource {
public:
    int64_t length = 1000000;
    int dryAfter = -1;
    int status = 0;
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
        // The read is logged first, so with dryAfter 2 the third call is the first empty one.
        if (dryAfter >= 0 && int(reads.size()) > dryAfter) return {};
        n = std::min(n, length - pos);
        pos += n;
        return std::vector<int16_t>(size_t(n) * 2, 7);
    }
    int SampleRate() const override { return 44100; }
    int Channels() const override { return 2; }
    int64_t pos = 0;
};

}  // namespace pl::test
