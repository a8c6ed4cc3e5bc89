#include "windows/converter/quick/quick_list.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <initializer_list>

#include "engine/road/components.h"
#include "engine/road/input_kind.h"
#include "platform/file/regular_file.h"

namespace pl::quick {

namespace {

bool endsWith(const std::string& path, const char* suffix) {
    const std::size_t n = std::char_traits<char>::length(suffix);
    if (path.size() < n) return false;
    for (std::size_t i = 0; i < n; ++i)
        if (std::tolower(static_cast<unsigned char>(path[path.size() - n + i])) != suffix[i]) return false;
    return true;
}

bool endsWithAny(const std::string& path, std::initializer_list<const char*> suffixes) {
    return std::any_of(suffixes.begin(), suffixes.end(), [&](const char* s) { return endsWith(path, s); });
}

// Rounded to the nearest whole number, halves to the even neighbour (the default rounding mode).
double roundEven(double v) { return std::nearbyint(v); }

std::string fileNameOf(const std::string& path) {
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

const char kCantAdd[] = "Can't add : \r\n";
const char kAacNotice[] =
    "\r\n\r\nThe file is not in a known AAC format for Brandlow. Maybe Invalid Channel number or protected file.";
const char kWmaNotice[] = "\r\n\r\nYou wma file is it DRM protected ?";

// The box for a file whose probe failed, by its ending.
std::string cantAdd(const std::string& path) {
    if (endsWith(path, "wma")) return kCantAdd + path + kWmaNotice;
    if (endsWith(path, "aac")) return kCantAdd + path + kAacNotice;
    return kCantAdd + path;
}

}  // namespace

bool AcceptedDrop(const std::string& path) {
    return endsWithAny(path, {"wav", "wma", "mp3", "ogg", "aac", "ape", "apl", "m4a", "ac3", "mpc", "mp+", "flac",
                              "alac"});
}

std::string DurationText(double seconds) {
    if (!std::isfinite(seconds) || seconds < 0) seconds = 0;
    const long long minutes = static_cast<long long>(roundEven(seconds)) / 60;
    const long long rest = static_cast<long long>(roundEven(seconds - 60.0 * static_cast<double>(minutes)));
    char buf[64];
    std::snprintf(buf, sizeof buf, "%02lld:%02lld:00", minutes, rest < 0 ? 0 : rest);
    return buf;
}

std::string RowNumberText(int row) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%03d.", row);
    return buf;
}

int QuickList::find(const std::string& key) const {
    for (std::size_t i = 0; i < rows_.size(); ++i)
        if (rows_[i].key == key) return static_cast<int>(i);
    return -1;
}

void QuickList::append(const std::string& path, uint32_t colour) {
    const int at = size();
    if (listener_) listener_->rowsInserting(at, at);
    Row r;
    r.key = path;
    r.fileName = fileNameOf(path);
    r.colour = colour;
    rows_.push_back(std::move(r));
    if (listener_) listener_->rowsInserted();
}

void QuickList::changed(int index) {
    if (listener_) listener_->rowChanged(index);
}

// AAC-family files are probed first and listed only when they last more than a second; FLAC,
// AC3, APE and Musepack files are listed first and then probed (a failed probe leaves the row
// without its duration); any other file must open in the reader before it is listed.
AddOutcome QuickList::add(const std::string& path, uint32_t colour, const Probes& probes) {
    AddOutcome out;
    if (find(path) >= 0) {
        out.languageLine = 45;
        out.message = path;
        return out;
    }
    // A pipe, socket, device or folder is refused before any probe: a named pipe would hold the
    // window in open(). (A missing file is left to the probes, which refuse it.)
    if (const file::FileCheck check = file::checkRegularFile(path); file::presentButNotRegular(check)) {
        out.message = kCantAdd + path + "\r\n\r\n" + file::fileCheckText(check);
        return out;
    }
    road::Components* c = probes.components;
    double seconds = 0;
    // The probe follows what the file holds, as the road's decoding does: a renamed file is
    // probed by the reader rather than refused by a decoder that does not understand it. The
    // messages still follow the name, as the user sees it.
    using road::InputKind;
    const InputKind kind = road::inputKind(path);
    switch (kind) {
    case InputKind::AacFamily: {
        if (!c) {
            out.message = cantAdd(path);
            return out;
        }
        if (c->alacIsAlac(path))
            seconds = c->alacDuration(path);
        else if (c->aacIsMp4(path))
            seconds = c->mp4AacDuration(path);
        else
            seconds = c->aacDuration(path);
        if (!(seconds > 1)) {
            out.message = endsWith(path, "aac") ? kCantAdd + path + kAacNotice : kCantAdd + path;
            return out;
        }
        append(path, colour);
        break;
    }
    case InputKind::Flac:
    case InputKind::Ac3:
    case InputKind::Ape:
    case InputKind::Musepack: {
        append(path, colour);
        out.added = true;
        if (kind == InputKind::Ac3 && probes.reader) {
            // The AC3 stream's length comes from the reader, which reads AC3 itself.
            if (probes.reader->open(path)) {
                seconds = static_cast<double>(probes.reader->durationMs()) / 1000.0;
                probes.reader->close();
            }
        } else if (c) {
            seconds = kind == InputKind::Flac  ? c->flacDuration(path)
                      : kind == InputKind::Ape ? c->apeDuration(path)
                      : kind == InputKind::Musepack ? c->mpcDuration(path)
                                                    : 0;
        }
        if (!(seconds > 0)) {
            out.message = cantAdd(path);
            return out;
        }
        break;
    }
    case InputKind::Reader: {
        if (!probes.reader || !probes.reader->open(path)) {
            out.message = cantAdd(path);
            return out;
        }
        append(path, colour);
        seconds = roundEven(static_cast<double>(probes.reader->durationMs()) / 1000.0);
        probes.reader->close();
        break;
    }
    }
    out.added = true;
    out.complete = true;
    Row& r = rows_.back();
    r.duration = DurationText(seconds);
    r.complete = true;
    changed(size() - 1);
    return out;
}

void QuickList::remove(int index) {
    if (index < 0 || index >= size()) return;
    if (listener_) listener_->rowsRemoving(index, index);
    rows_.erase(rows_.begin() + index);
    if (listener_) listener_->rowsRemoved();
}

void QuickList::clear() {
    if (rows_.empty()) return;
    if (listener_) listener_->rowsRemoving(0, size() - 1);
    rows_.clear();
    if (listener_) listener_->rowsRemoved();
}

void QuickList::setBar(int index, double value) {
    if (index < 0 || index >= size()) return;
    rows_[static_cast<std::size_t>(index)].bar = std::clamp(value, 0.0, 100.0);
    changed(index);
}

void QuickList::setConvertedPath(int index, const std::string& path) {
    if (index < 0 || index >= size()) return;
    rows_[static_cast<std::size_t>(index)].convertedPath = path;
    changed(index);
}

void QuickList::setStopped(int index, const road::RoadResult& why) {
    if (index < 0 || index >= size()) return;
    Row& r = rows_[static_cast<std::size_t>(index)];
    r.stopped = true;
    r.why = why;
    changed(index);
}

void QuickList::setProblem(int index, const road::RoadResult& why) {
    if (index < 0 || index >= size()) return;
    Row& r = rows_[static_cast<std::size_t>(index)];
    r.stopped = false;
    r.why = why;
    changed(index);
}

}  // namespace pl::quick
