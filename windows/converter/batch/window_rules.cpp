#include "windows/converter/batch/window_rules.h"

#include "windows/converter/batch/source_records.h"
#include "engine/road/components.h"
#include "engine/road/input_kind.h"
#include "platform/file/regular_file.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <sys/stat.h>

namespace pl::batch {

namespace {

bool endsWithAny(const std::string& s, std::initializer_list<const char*> endings) {
    return std::any_of(endings.begin(), endings.end(), [&](const char* e) { return endsWithNoCase(s, e); });
}

bool isFolder(const std::string& path) {
    struct stat st {};
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string folderOf(const std::string& path) {
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// Halves to even, as every rounding the window shows.
long long roundEven(double v) { return std::llrint(v); }

}  // namespace

std::string AddFilesStartFolder(const std::string& stored, const std::string& fallback) {
    return isFolder(stored) ? stored : fallback;
}

std::string AddFilesNextFolder(const std::vector<std::string>& chosen) {
    if (chosen.empty()) return {};
    std::string folder = folderOf(chosen.front());
    if (chosen.size() == 1) return folder;
    if (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    return folder;
}

bool AcceptedByDrop(const std::string& path) {
    return endsWithAny(path, {"wav", "wma", "mp3", "ogg", "aac", "ape", "apl", "m4a", "flac", "ac3", "mpc", "mp+",
                              "alac"});
}

NodeClickAction DecideNodeClick(const NodeClickState& s) {
    NodeClickAction a;
    if (s.converting) return a;  // the labels keep what the conversion shows
    a.clearDetails = true;
    if (s.rightButton) {
        if (s.scanning) return a;
        a.showFile = !s.isFolder;
        a.openDirectory = s.isFolder;
        a.popup = !s.isRoot;
        return a;
    }
    if (s.tagTabShown) {
        a.loadTag = !s.isFolder;  // a folder has no tag
        return a;
    }
    a.showFile = !s.isFolder;
    return a;
}

std::string FormatDuration(double seconds) {
    if (!std::isfinite(seconds) || seconds < 0 || seconds > 1e12) return "00:00";
    const long long s = roundEven(seconds);
    const long long minutes = s / 60;
    char text[32];
    std::snprintf(text, sizeof text, "%02lld:%02lld", minutes, s - 60 * minutes);
    return text;
}

double ProbeDuration(const std::string& path, road::Components& c, road::PcmReader& reader) {
    // A pipe, socket, device or folder is not measured: a named pipe would hold the window in
    // open(). (A missing file is left to the probes, which find nothing.)
    if (const file::FileCheck check = file::checkRegularFile(path); file::presentButNotRegular(check))
        return 0;
    // The kind the road itself would use: a renamed file is measured by the reader, as it would
    // be converted.
    switch (road::inputKind(path)) {
    case road::InputKind::AacFamily: {
        double d = 0;
        if (c.alacIsAlac(path))
            d = c.alacDuration(path);
        else if (c.aacIsMp4(path))
            d = c.mp4AacDuration(path);
        else
            d = c.aacDuration(path);
        return d > 1 ? d : 0;
    }
    case road::InputKind::Flac:
        return std::max(0, c.flacDuration(path));
    case road::InputKind::Ac3:
        return std::max(0.0f, c.ac3Duration(path));
    case road::InputKind::Ape:
        return std::max(0, c.apeDuration(path));
    case road::InputKind::Musepack:
        return std::max(0, c.mpcDuration(path));
    case road::InputKind::Reader:
        break;
    }
    if (!reader.open(path)) return 0;
    const double d = double(reader.durationMs()) / 1000.0;
    reader.close();
    return std::max(0.0, d);
}

}  // namespace pl::batch
