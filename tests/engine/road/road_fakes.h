#pragma once

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <cstring>
#include <cctype>
#include <string>
#include <vector>

#include "engine/road/defaults.h"
#include "engine/road/road.h"
#include "platform/temp/leftovers.h"
#include "platform/wav/wav_header.h"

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

inline void writeBytes(const std::string& path, std::size_t n) {
    std::ofstream f(path, std::ios::binary);
    f << std::string(n, 'x');
}

// A canonical 16-bit WAV file of silence.
inline void writeWav(const std::string& path, int64_t frames, int rate = 44100, int channels = 2) {
    pl::wav::PcmFormat fmt{uint16_t(channels), uint32_t(rate), 16};
    const auto h = pl::wav::makeHeader(fmt, uint64_t(frames) * fmt.blockAlign());
    std::ofstream f(path, std::ios::binary);
    f.write(reinterpret_cast<const char*>(h.data()), std::streamsize(h.size()));
    f << std::string(std::size_t(frames) * fmt.blockAlign(), '\0');
}

// A small file whose first bytes are those of the kind its name proposes (the road decides a
// file's kind from its content); a .wav gets a whole canonical WAV of `frames` samples.
inline void writeContent(const std::string& path, int64_t frames = 44100) {
    auto ends = [&](const char* e) {
        std::string lower = path;
        for (char& c : lower) c = char(std::tolower(static_cast<unsigned char>(c)));
        return lower.size() >= std::strlen(e) && lower.compare(lower.size() - std::strlen(e), std::string::npos, e) == 0;
    };
    std::string head;
    if (ends("wav")) return writeWav(path, frames);
    if (ends("flac")) head = "fLaC";
    else if (ends("ape")) head = "MAC ";
    else if (ends("apl")) head = "[Monkey's Audio Image Link File]";
    else if (ends("mpc") || ends("mp+")) head = "MPCK";
    else if (ends("m4a") || ends("alac")) head = std::string("\0\0\0\x18" "ftypM4A ", 12);
    else if (ends("aac")) head = "\xFF\xF1";
    else if (ends("ac3")) head = "\x0B\x77";
    std::ofstream f(path, std::ios::binary);
    f << head << std::string(64, 'x');
}

// What the fake writer and encoders put on disk, in seconds of audio; real WAV files are read
// from their header. Stands in for decoding an output.
struct FakeDisk {
    std::map<std::string, double> seconds;
    std::optional<double> measure(const std::string& path) const {
        if (const auto info = pl::wav::readInfo(path); info && info->format.blockAlign() > 0)
            return double(info->dataBytes / info->format.blockAlign()) / info->format.sampleRate;
        const auto it = seconds.find(path);
        if (it != seconds.end()) return it->second;
        // A fake encoder's output says what it holds (it may have been renamed since).
        std::ifstream f(path);
        std::string key;
        double value = 0;
        if (std::getline(f, key, '=') && key == "seconds" && f >> value) return value;
        return std::nullopt;
    }
};
inline FakeDisk& fakeDisk() {
    static FakeDisk disk;
    return disk;
}

// A reader that hands out `frames` samples of a stereo 44100 Hz stream, or refuses paths
// listed as unreadable. WAV files it was not told about are read from their header; a path in
// `delivered` gives fewer samples than its length announces (a truncated file).
struct FakeReader : PcmReader {
    std::map<std::string, int64_t> files;  // path -> samples per channel
    std::map<std::string, int64_t> delivered;
    int opens = 0, closes = 0;
    bool isOpen = false;
    int64_t left = 0, total = 0;
    bool open(const std::string& path) override {
        ++opens;
        auto it = files.find(path);
        if (it == files.end()) {
            const auto info = pl::wav::readInfo(path);
            if (!info || info->format.blockAlign() == 0) return false;
            left = total = int64_t(info->dataBytes / info->format.blockAlign());
        } else {
            left = total = it->second;
        }
        if (auto d = delivered.find(path); d != delivered.end()) left = d->second;
        isOpen = true;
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
        fakeDisk().seconds[path] = double(values) / 2 / 44100;
        return true;
    }
    void abort() override {
        out.close();
        std::filesystem::remove(path);
    }
};

// Components that answer as the test tells them; a component's job fires its progress events
// and stops early after its cancel call, answering as the real one does.
struct FakeComponents : UnavailableComponents {
    std::map<std::string, int> durations;  // path -> seconds for every duration question
    bool alacAnswer = false;               // isAlac
    std::vector<Component> cancels;
    bool cancelled = false;
    int events = 10;                       // progress events per job
    std::function<void(Component, const std::string&)> onEncode;

    int dur(const std::string& p) const {
        auto it = durations.find(p);
        return it == durations.end() ? 0 : it->second;
    }
    bool alacIsAlac(const std::string&) override { return alacAnswer; }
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
    // An encoder's output holds as much audio as its input.
    static void encoded(const std::string& in, const std::string& out) {
        std::ofstream(out, std::ios::binary) << "seconds=" << fakeDisk().measure(in).value_or(0) << '\n'
                                             << std::string(100, 'x');
    }
    // A decoder writes a WAV of the length it reports (one second when asked nothing).
    void decoded(const std::string& in, const std::string& out) const {
        writeWav(out, int64_t(dur(in) > 0 ? dur(in) : 1) * 44100);
    }
    // As the control: written under a hidden name beside the output, moved onto it at the end;
    // a file that stood at the name when it began is replaced, one that took it meanwhile never.
    bool mpcEncodeFile(const std::string& in, const std::string& out, int32_t) override {
        if (onEncode) onEncode(Component::MpcEncoder, in);
        const pl::temp::Commit how = pl::temp::commitFor(out);
        auto partial = pl::temp::createPartialBeside(out);
        if (!partial) return false;
        encoded(in, partial->path().string());
        run(Component::MpcEncoder, 11520);
        // Also after a cancel, as the control answers.
        return bool(partial->commit(out, how));
    }
    bool flacEncode(const std::string& in, const std::string& out, int16_t) override {
        if (onEncode) onEncode(Component::FlacEncoder, in);
        encoded(in, out);
        for (int p = 10; p <= 100; p += 10) progress(Component::FlacEncoder, p, 0);
        return true;
    }
    bool aacWorks = false;  // the outside AAC decoder decodes (else it fails)
    bool aacDecode(const std::string& in, const std::string& out) override {
        if (!aacWorks) return false;
        decoded(in, out);
        return true;
    }
    bool mpcDecodeFile(const std::string& in, const std::string& out) override {
        decoded(in, out);
        run(Component::MpcDecoder, 11520);
        return true;
    }
    // The simple tag goes nowhere; the output counts as tagged.
    bool tagOwnFileSimple(const std::string&, const std::string&, const std::string&, const std::string&,
                          const std::string&, const std::string&, const std::string&, const std::string&,
                          const std::string&, std::string*) override {
        return true;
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
    std::string refusal;  // when set, every write fails with this reason
    bool readTag(const std::string& path, int version, Id3Values& v) override {
        auto it = stored.find({path, version});
        if (it == stored.end()) return false;
        v = it->second;
        return true;
    }
    bool writeOwnTag(const std::string&, const std::string& namedAs, int version, const Id3Values& v,
                     std::string* why) override {
        if (!refusal.empty()) {
            *why = refusal;
            return false;
        }
        written.emplace_back(namedAs, v);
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

// Whether a private temp folder holds nothing but its owner marker.
inline bool holdsNothing(const std::filesystem::path& dir) {
    for (const auto& e : std::filesystem::directory_iterator(dir))
        if (e.path().filename() != pl::temp::kOwnerMarker) return false;
    return true;
}

inline std::vector<std::string> listTree(const std::filesystem::path& dir) {
    std::vector<std::string> out;
    for (const auto& e : std::filesystem::recursive_directory_iterator(dir))
        out.push_back(std::filesystem::relative(e.path(), dir).string());
    std::sort(out.begin(), out.end());
    return out;
}

}  // namespace pl::road::test
