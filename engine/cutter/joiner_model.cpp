/*
 * Turns the joiner window's choices into row texts, writer settings and stored keys. The functions
 * keep no state of their own: rows, settings file and writer are passed in by the caller. WMA
 * support has to be read first, since its answer decides whether a stored WMA choice may come back
 * as the start format. The resulting name then goes to ApplyJoinFormat, which sets up the writer
 * and returns what the format controls show.
 */
#include "engine/cutter/joiner_model.h"

#include "platform/text/rounding.h"
#include "engine/shell/encoder_loaders.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

namespace pl::cutter {

std::string JoinRowName(const std::string& path) {
    const auto slash = path.find_last_of('/');
    // A path that ends in the slash gives substr its full length as the start, which is allowed
    // and yields an empty name.
    return slash == std::string::npos ? std::string() : path.substr(slash + 1);
}

std::string JoinDurationText(int64_t milliseconds) {
    // Negative durations are clamped to zero. 2500 ms is 2.5 s and rounds to 2, giving "00:02:00",
    // while 3500 ms rounds to 4.
    const long long s = std::max(0LL, RoundHalfEven(double(milliseconds) / 1000.0));
    char text[48];
    std::snprintf(text, sizeof text, "%02lld:%02lld:00", s / 60, s % 60);
    return text;
}

bool JoinDropAccepted(const std::string& path) {
    // Without this check a shorter path would wrap the subtraction below and substr would throw.
    if (path.size() < 3) return false;
    std::string end = path.substr(path.size() - 3);
    for (char& c : end) c = char(std::tolower(static_cast<unsigned char>(c)));
    return end == "wav" || end == "wma" || end == "mp3" || end == "ogg";
}

std::string JoinFileCountText(std::size_t rows, const std::string& filesWord) {
    return std::to_string(rows) + " " + filesWord;
}

int MoveJoinRowUp(std::vector<JoinRow>& rows, int selected) {
    const int n = int(rows.size());
    if (selected < 0 || selected >= n || n < 2) return selected;
    if (selected > 0) {
        std::swap(rows[size_t(selected) - 1], rows[size_t(selected)]);
        return selected - 1;
    }
    // Rotating keeps the order of the other rows, which swapping the two ends would not: A B C
    // becomes B C A, and the selection follows A to index 2.
    std::rotate(rows.begin(), rows.begin() + 1, rows.end());
    return n - 1;
}

int MoveJoinRowDown(std::vector<JoinRow>& rows, int selected) {
    const int n = int(rows.size());
    if (selected < 0 || selected >= n || n < 2) return selected;
    if (selected < n - 1) {
        std::swap(rows[size_t(selected)], rows[size_t(selected) + 1]);
        return selected + 1;
    }
    // Reverse iterators turn the rotation round: A B C becomes C A B, with the selection on C at
    // index 0.
    std::rotate(rows.rbegin(), rows.rbegin() + 1, rows.rend());
    return 0;
}

namespace {

int storedWmaProfile(const settings::SettingsFile& file) {
    const std::string v = file.Read(joinkey::WmaNum);
    try {
        size_t used = 0;
        const int n = std::stoi(v, &used);
        // The whole text must be used, so "12x" gives 39. An empty or overflowing value makes stoi
        // throw and ends at 39 too.
        if (used == v.size() && n >= 1 && n <= 51) return n;
    } catch (const std::exception&) {
        // not a number: the default profile
    }
    return 39;
}

}  // namespace

JoinFormatView ApplyJoinFormat(const std::string& name, const settings::SettingsFile& file, audio::LameSettings& lame,
                               dialogs::FormatWriter& writer, bool atLoad) {
    JoinFormatView v;
    if (name == "Mp3") {
        v.known = true;
        if (atLoad) (void)writer.SetFormatMP3(44100, 128, 2);
        (void)dialogs::LoadMp3Settings(file, lame, writer);
        v.formatText = writer.FormatString();
        v.settingsButton = true;
    } else if (name == "Wav") {
        v.known = true;
        (void)writer.SetFormatPCM(44100, 2, 16);
    } else if (name == "Ogg") {
        v.known = true;
        if (atLoad) (void)writer.SetFormatOggVorbis(44100, 2, 128, 0, 0, -1);
        (void)dialogs::LoadOggSettings(file, writer);
        v.formatText = writer.FormatString();
        v.settingsButton = true;
    } else if (name == "Wma") {
        v.known = true;
        v.wmaProfile = atLoad ? 39 : storedWmaProfile(file);
        (void)writer.SetFormatWMA(39);
        if (v.wmaProfile != 39) (void)writer.SetFormatWMA(v.wmaProfile);
        v.formatText = writer.FormatString();
        v.descriptionVisible = false;
        v.profileBox = true;
    }
    return v;
}

bool JoinWmaSupport(const settings::SettingsFile& file) {
    std::string w = file.Read(joinkey::WmaSupport);
    if (w.empty()) {
        (void)file.Write(joinkey::WmaSupport, "False");  // a default: written again next time
        w = "False";
    }
    return w == "True";
}

std::string JoinStartFormat(const settings::SettingsFile& file, bool wmaSupport) {
    const std::string f = file.Read(joinkey::Format);
    if (f == "Wav" || f == "Ogg" || (f == "Wma" && wmaSupport)) return f;
    return "Mp3";
}

bool SaveJoinSettings(const settings::SettingsFile& file, const std::string& outputFolder, bool besideFile,
                      const std::string& formatBox) {
    bool saved = file.Write(joinkey::OutputPath, outputFolder);
    // The write stands before `&& saved`, so it runs even when an earlier one failed.
    saved = file.Write(joinkey::Modepath, besideFile ? "TRUE" : "FALSE") && saved;
    saved = file.Write(joinkey::Format, formatBox) && saved;
    return saved;
}

std::string JoinOutputName(const std::string& defaultName, const std::string& formatBox) {
    std::string ext = formatBox;
    for (char& c : ext) c = char(std::tolower(static_cast<unsigned char>(c)));
    if (ext != "wav" && ext != "ogg" && ext != "wma") ext = "mp3";
    return defaultName + "." + ext;
}

}  // namespace pl::cutter
