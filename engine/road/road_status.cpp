#include "engine/road/road_status.h"

#include "engine/shell/converter_text_lines.h"
#include "platform/file/regular_file.h"
#include "platform/file/write_failure.h"


namespace pl::road {

namespace {

// Language lines added after the design's; the windows' own are in converter_text_lines.h.
constexpr int kLineFileMissing = 123;
constexpr int kLineNoExtension = 124;
constexpr int kLineTempSpaceFull = 131;
constexpr int kLineOutputUndecodable = 132;
constexpr int kLineOriginalNotRemoved = 147;

struct StatusEntry {
    RoadStatus status;
    const char* text;
    int line;  // language line; -1 none
};

// One table: the English text and the language line of each status.
constexpr StatusEntry kStatuses[] = {
    {RoadStatus::Ok, "Converted", -1},
    {RoadStatus::CannotRead, "Cannot read the file", 94},
    {RoadStatus::UnknownContent, "Unknown content: no decoder understands this file", 95},
    {RoadStatus::TooShort, "Too short or unreadable for its decoder", 96},
    {RoadStatus::DecoderFailed, "The decoder failed", 97},
    {RoadStatus::NoAudio, "The file holds no audio", 98},
    {RoadStatus::ControlMissing, "A codec control is not registered", 99},
    {RoadStatus::OutputNotWritable, "The output folder is missing or not writable", 100},
    {RoadStatus::DiskFull, "The disk is full", 101},
    {RoadStatus::NameTooLong, "The output name is too long", 102},
    {RoadStatus::EncoderFailed, "The encoder failed", 103},
    {RoadStatus::OutputUnverified, "The output does not decode to the length of the input", 104},
    {RoadStatus::InputTruncated, "The input ends before its announced length; the source is kept", 105},
    {RoadStatus::Cancelled, "Cancelled", 106},
    {RoadStatus::UnknownFormat, "Unknown output format", 107},
    {RoadStatus::FileMissing, "The file no longer exists", kLineFileMissing},
    {RoadStatus::NoExtension, "The name has no extension", kLineNoExtension},
    {RoadStatus::TempSpaceFull, "The temporary folder ran out of space", kLineTempSpaceFull},
    {RoadStatus::OutputUndecodable, "The output file cannot be decoded", kLineOutputUndecodable},
    {RoadStatus::OriginalNotRemoved, "Converted, but the original could not be removed", kLineOriginalNotRemoved},
};

const StatusEntry& entry(RoadStatus s) {
    for (const auto& e : kStatuses)
        if (e.status == s) return e;
    return kStatuses[0];
}

}  // namespace

const char* statusText(RoadStatus status) { return entry(status).text; }

int statusLanguageLine(RoadStatus status) { return entry(status).line; }

int detailLanguageLine(const std::string& detail, std::size_t* at) {
    if (at) *at = 0;
    if (detail == kNoDecodedFile) return kLangNoDecodedFile;
    if (file::diskFullEnding(detail, at)) return entry(RoadStatus::DiskFull).line;
    switch (file::fileCheckEnding(detail, at)) {
    case file::FileCheck::NotRegular: return kLangNotRegularFile;
    case file::FileCheck::NoAccess: return kLangNoReadPermission;
    case file::FileCheck::Unreadable: return kLangCannotOpen;
    default: return -1;
    }
}

std::string RoadResult::text() const {
    std::string t = statusText(status);
    if (!detail.empty()) t += ": " + detail;
    return t;
}

}  // namespace pl::road
