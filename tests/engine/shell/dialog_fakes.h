/*
 * Replaces the window and the format writer, so that dialog and loader code can run in tests
 * without real ones. FakeHost owns a FakeWriter and hands out references to it, so a test can
 * script the writer and read its record while the code under test uses the same object. A format
 * setter turns its arguments into text with call(); set() then records that text, asks `accept`
 * and updates the description.
 */
#pragma once

#include "engine/shell/dialog_host.h"

#include <functional>
#include <string>
#include <vector>

namespace pl::test {

// A writer that records its format calls and accepts what `accept` lets through.
class FakeWriter : public dialogs::FormatWriter {
public:
    std::vector<std::string> calls;
    std::function<bool(const std::string&)> accept = [](const std::string&) { return true; };
    std::string format;

    bool SetFormatPCM(int r, int c, int b) override { return set(call("PCM", {r, c, b})); }
    bool SetFormatMP3(int r, int k, int c) override { return set(call("MP3", {r, k, c})); }
    bool SetFormatMP3Ex(const audio::LameSettings& s) override {
        // Copied before `accept` is asked, so `lame` shows the last object handed over even when
        // it was refused.
        lame = s;
        return set(call("MP3Ex", {s.SamplingFrequency, s.Mp3Bitrate, s.VbrCodingMethod}));
    }
    bool SetFormatOggVorbis(int r, int c, int b, int mn, int mx, int q) override {
        return set(call("Ogg", {r, c, b, mn, mx, q}));
    }
    // A query: it neither records a call nor touches the description. The quality slot is filled
    // with -1, so an `accept` that refuses a trailing " -1" refuses this query too.
    bool IsFormatOggVorbisAvailable(int r, int c, int b, int mn, int mx) const override {
        return accept(call("Ogg", {r, c, b, mn, mx, -1}));
    }
    bool SetFormatWMA(int p) override { return set(call("WMA", {p})); }
    std::string FormatString() const override { return format; }
    std::string LastError() const override { return "refused"; }

    // The last format call that was made, e.g. "Ogg 44100 2 128 0 0 400".
    std::string last() const { return calls.empty() ? "" : calls.back(); }
    audio::LameSettings lame;

private:
    static std::string call(const char* name, std::initializer_list<int> args) {
        std::string s = name;
        for (int a : args) s += " " + std::to_string(a);
        return s;
    }
    // A refused call still gets its entry in `calls`, but it empties the description: the earlier
    // format does not survive a refusal. Accepted, "PCM 44100 2 16" becomes "desc PCM 44100 2 16".
    bool set(const std::string& c) {
        calls.push_back(c);
        const bool ok = accept(c);
        format = ok ? "desc " + c : "";
        return ok;
    }
};

// A window hosting the dialogs: a fake writer, its MP3 settings and its format box.
class FakeHost : public dialogs::DialogHost {
public:
    explicit FakeHost(std::filesystem::path ini) : ini_(std::move(ini)) {}
    FakeWriter writer;
    audio::LameSettings lame;
    // Not empty at the start, so a test can tell an untouched box from one that was cleared.
    std::string text = "before";
    dialogs::FormatWriter& Writer() override { return writer; }
    audio::LameSettings& Lame() override { return lame; }
    std::string FormatText() const override { return text; }
    void SetFormatText(const std::string& t) override { text = t; }
    int Frequency() const override { return 44100; }
    int Channels() const override { return 2; }
    settings::SettingsFile Settings() const override { return settings::SettingsFile(ini_); }
    std::string WarningTitle() const override { return "Brandlow!"; }

private:
    std::filesystem::path ini_;
};

}  // namespace pl::test
