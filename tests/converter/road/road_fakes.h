#pragma once

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "converter/road/defaults.h"
#include "converter/road/road.h"

namespace pl::road::test {

// The row of a window, as a record of what the road showed.
struct RecordingRow : RowView {
    std::vector<std::string> texts;  // every Progress text written, in order
    std::string tag = " ";
    std::vector<int> percents;
    int pumps = 0;
    std::function<void()> onPump;    // what the user does while events are pumped

    void setProgressText(const std::string& text) override { texts.push_back(text); }
    void setTagText(const std::string& text) override { tag = text; }
    void setPercent(int percent) override { percents.push_back(percent); }
    void pumpEvents() override {
        ++pumps;
        if (onPump) onPump();
    }
    std::string text() const { return texts.empty() ? "0 %" : texts.back(); }
};

// A reader that hands out `frames` samples of a stereo 44100 Hz stream, or refuses paths
// listed as unreadable.
struct FakeReader : PcmReader {
    std::map<std::string, int64_t> files;  // path -> samples per channel
    int opens = 0, closes = 0;
    bool isOpen = false;
    int64_t left = 0, total = 0;
    bool open(const std::string& path) override {
        ++opens;
        auto it = files.find(path);
        if (it == files.end()) return false;
        isOpen = true;
        left = total = it->second;
        return true;
    }
    int sampleRate() const override { return 44100; }
    int channels() const override { return 2; }
    int64_t length() const override { return total; }
    int64_t durationMs() const override { return total * 1000 / 44100; }
    std::vector<int16_t> read(int64_t count) override {
        const int64_t n = std::min(count, left);
        left -= n;
        return std::vector<int16_t>(static_cast<std::size_t>(n * 2), 1000);
    }
    bool failed() const override { return false; }
    void close() override {
        if (isOpen) ++closes;
        isOpen = false;
    }
};

// A writer that writes raw bytes (so outputs exist on disk) and removes them on abort.
struct FakeWriter : PcmWriter {
    std::ofstream out;
    std::string path;
    int64_t values = 0;
    bool setFormatPcm(int, int, int) override { return true; }
    bool open(const std::string& p) override {
        path = p;
        values = 0;
        out.open(p, std::ios::binary | std::ios::trunc);
        return bool(out);
    }
    bool setInputFormat(int, int) override { return true; }
    bool write(std::span<const int16_t> v) override {
        out.put('x');  // the count is what matters; keep the files small
        values += static_cast<int64_t>(v.size());
        return bool(out);
    }
    bool close() override {
        out.close();
        return true;
    }
    void abort() override {
        out.close();
        std::filesystem::remove(path);
    }
};

inline void writeBytes(const std::string& path, std::size_t n) {
    std::ofstream f(path, std::ios::binary);
    f << std::string(n, 'x');
}

// Components that answer as the test tells them; a component's job fires its progress events
// and stops early after its cancel call, answering as the real one does.
struct FakeComponents : UnavailableComponents {
    std::map<std::string, int> durations;  // path -> seconds for every duration question
    int alacAnswer = 0;                    // isAlac
    std::vector<Component> cancels;
    bool cancelled = false;
    int events = 10;                       // progress events per job
    std::function<void(Component, const std::string&)> onEncode;

    int dur(const std::string& p) const {
        auto it = durations.find(p);
        return it == durations.end() ? 0 : it->second;
    }
    int32_t alacIsAlac(const std::string&) override { return alacAnswer; }
    int32_t alacDuration(const std::string& p) override { return dur(p); }
    float aacDuration(const std::string& p) override { return static_cast<float>(dur(p)); }
    int32_t flacDuration(const std::string& p) override { return dur(p); }
    int32_t mpcDuration(const std::string& p) override { return dur(p); }
    int32_t apeDuration(const std::string& p) override { return dur(p); }

    // Runs a job of `events` blocks; false when cancelled on the way.
    bool run(Component c, int32_t total) {
        cancelled = false;
        for (int i = 1; i <= events; ++i) {
            if (cancelled) return false;
            progress(c, total, total / events * i);
        }
        return !cancelled;
    }
    int32_t mpcEncodeFile(const std::string& in, const std::string& out, int32_t) override {
        if (onEncode) onEncode(Component::MpcEncoder, in);
        writeBytes(out, 100);
        run(Component::MpcEncoder, 11520);
        return 1;  // also after a cancel, as the control answers
    }
    bool flacEncode(const std::string& in, const std::string& out, int16_t) override {
        if (onEncode) onEncode(Component::FlacEncoder, in);
        writeBytes(out, 100);
        for (int p = 10; p <= 100; p += 10) progress(Component::FlacEncoder, p, 0);
        return true;
    }
    int32_t mpcDecodeFile(const std::string&, const std::string& out) override {
        writeBytes(out, 100);
        run(Component::MpcDecoder, 11520);
        return 1;
    }
    void cancel(Component c) override {
        cancels.push_back(c);
        cancelled = true;
    }
    void fire(Component c, int32_t first, int32_t second) { progress(c, first, second); }
};

// The outside tag component: what it reads per path, and every tag written.
struct FakeTags : TagComponent {
    std::map<std::pair<std::string, int>, Id3Values> stored;
    std::vector<std::pair<std::string, Id3Values>> written;  // path, values (version in .encodedBy order)
    std::vector<int> versions;
    bool readTag(const std::string& path, int version, Id3Values& v) override {
        auto it = stored.find({path, version});
        if (it == stored.end()) return false;
        v = it->second;
        return true;
    }
    bool writeTag(const std::string& path, int version, const Id3Values& v) override {
        written.emplace_back(path, v);
        versions.push_back(version);
        return true;
    }
};

// Points the system temp folder at a folder of the test while it lives, so the test sees every
// temporary file; the former setting comes back afterwards.
class TempFolderOverride {
public:
    explicit TempFolderOverride(const std::filesystem::path& dir) {
        if (const char* old = std::getenv("TMPDIR")) old_ = old, had_ = true;
        setenv("TMPDIR", dir.c_str(), 1);
    }
    ~TempFolderOverride() {
        if (had_)
            setenv("TMPDIR", old_.c_str(), 1);
        else
            unsetenv("TMPDIR");
    }

private:
    std::string old_;
    bool had_ = false;
};

inline std::vector<std::string> listTree(const std::filesystem::path& dir) {
    std::vector<std::string> out;
    for (const auto& e : std::filesystem::recursive_directory_iterator(dir))
        out.push_back(std::filesystem::relative(e.path(), dir).string());
    std::sort(out.begin(), out.end());
    return out;
}

}  // namespace pl::road::test
