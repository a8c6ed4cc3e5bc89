/*
 * Words the road's results: one table gives statuses their English text and language line, another
 * lists the detail patterns that carry lengths. The detail builders fill a pattern with lengths
 * from secondsText, and detailWords runs the same patterns backwards to get the lengths out of a
 * finished text, which lets a detail be reworded in another language. isSecondsText has to accept
 * what secondsText writes; if one changes without the other, details are no longer recognised.
 */
#include "engine/road/road_status.h"

#include "engine/shell/converter_text_lines.h"

#include <algorithm>
#include <cstdio>


namespace pl::road {

namespace {

// Language lines added after the design's; the windows' own are in converter_text_lines.h.
constexpr int kLineFileMissing = 123;
constexpr int kLineNoExtension = 124;
constexpr int kLineTempSpaceFull = 131;
constexpr int kLineOutputUndecodable = 132;
constexpr int kLineOriginalNotRemoved = 147;
constexpr int kLineInputDamaged = 167;
constexpr int kLineLossDetail = 168;
constexpr int kLineEndMissing = 172;
constexpr char kLossDetail[] = "%1 damaged or missing from %2 on";
constexpr char kEndMissingDetail[] = "the stream stops after %1 without its end";
// Only a separator between two lengths, so it has no language line and its pattern is shown as it
// stands.
constexpr char kShortDetail[] = "%1 / %2";

// The details in the road's own words that carry lengths, with the language line that words each.
constexpr DetailWords kDetailWords[] = {
    {kLossDetail, kLineLossDetail},
    {kEndMissingDetail, kLineEndMissing},
    {kShortDetail, -1},
};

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
    {RoadStatus::InputDamaged, "The input is damaged: part of its audio is lost; the source is kept", kLineInputDamaged},
    {RoadStatus::TagsNotWritten, "The tags could not be written; the output was not kept", kLangTagsNotWritten},
};

// A status without a row gets the first one, which reads "Converted", so a new RoadStatus needs
// its own row in the table.
const StatusEntry& entry(RoadStatus s) {
    for (const auto& e : kStatuses)
        if (e.status == s) return e;
    return kStatuses[0];
}

// A text with %1, %2 ... filled in with `values`, in the order they stand.
std::string filled(const std::string& pattern, const std::vector<std::string>& values) {
    std::string out;
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        if (pattern[i] == '%' && i + 1 < pattern.size() && pattern[i + 1] >= '1' && pattern[i + 1] <= '9') {
            const std::size_t n = std::size_t(pattern[i + 1] - '1');
            // "%1" takes values[0]; a marker beyond the last value is dropped. Inserted values are
            // not scanned again, so a "%" in one stays as text.
            if (n < values.size()) out += values[n];
            ++i;
        } else {
            out += pattern[i];
        }
    }
    return out;
}

// The values that fill `pattern`'s %1, %2 ... (each standing between two fixed parts) to give
// `text`; false when no values do.
bool valuesOf(const std::string& pattern, const std::string& text, std::vector<std::string>& values) {
    // With pattern "%1 / %2" and text "61.5 s / 180.0 s", the first marker is followed by " / ",
    // found at 6, which gives "61.5 s". The literal branch then steps over " / " to 9, and the
    // last marker takes the rest, "180.0 s".
    values.clear();
    std::size_t p = 0, t = 0;
    while (p < pattern.size()) {
        if (pattern[p] != '%' || p + 1 >= pattern.size() || pattern[p + 1] < '1' || pattern[p + 1] > '9') {
            if (t >= text.size() || text[t] != pattern[p]) return false;
            ++p;
            ++t;
            continue;
        }
        p += 2;
        const std::size_t next = pattern.find('%', p);
        const std::string fixed = pattern.substr(p, next == std::string::npos ? std::string::npos : next - p);
        // Searching from t + 1 makes a value at least one character long. With no fixed text after
        // the marker the value runs to the end of the text, and end == t then catches an empty
        // rest.
        const std::size_t end = fixed.empty() ? text.size() : text.find(fixed, t + 1);
        if (end == std::string::npos || end == t) return false;
        // Values are kept in order of appearance and the marker's digit is not read, so a pattern
        // must name %1 before %2 to agree with filled().
        values.push_back(text.substr(t, end - t));
        // Stops before the fixed text, not after it: p stands there too, and the literal branch
        // compares it character by character.
        t = end;
    }
    return t == text.size();
}

// A length as secondsText writes it.
bool isSecondsText(const std::string& s) {
    // For "61.5 s" the point is at 2 and the size is 6: one digit after the point, then " s". A
    // sign, a second decimal or a missing whole part is refused.
    const std::size_t point = s.find('.');
    if (point == std::string::npos || point == 0 || s.size() != point + 4 || s.compare(point + 2, 2, " s") != 0)
        return false;
    for (std::size_t i = 0; i < point; ++i)
        if (s[i] < '0' || s[i] > '9') return false;
    return s[point + 1] >= '0' && s[point + 1] <= '9';
}

}  // namespace

std::string secondsText(double s) {
    char buf[32];
    // Rounds to one decimal, so 61.46 becomes "61.5 s" and a length read back from a detail is
    // only that exact.
    std::snprintf(buf, sizeof buf, "%.1f s", s);
    return buf;
}

std::string lossDetail(double lostSeconds, double fromSeconds) {
    return filled(kLossDetail, {secondsText(lostSeconds), secondsText(fromSeconds)});
}

std::string endMissingDetail(double keptSeconds) { return filled(kEndMissingDetail, {secondsText(keptSeconds)}); }

std::string shortDetail(double keptSeconds, double statedSeconds) {
    return filled(kShortDetail, {secondsText(keptSeconds), secondsText(statedSeconds)});
}

const DetailWords* detailWords(const std::string& detail, std::vector<std::string>* values) {
    std::vector<std::string> found;
    for (const DetailWords& w : kDetailWords) {
        if (!valuesOf(w.pattern, detail, found)) continue;
        // The pattern alone is too loose: "a / b" fits "%1 / %2", and only this test keeps such a
        // text from passing as a pair of lengths.
        if (!std::all_of(found.begin(), found.end(), isSecondsText)) continue;
        // Written on a match only, so the caller's vector keeps its content otherwise; null just
        // asks whether the detail is known. The returned entry lives in the constant table and
        // needs no freeing.
        if (values) *values = std::move(found);
        return &w;
    }
    return nullptr;
}

const char* statusText(RoadStatus status) { return entry(status).text; }

int statusLanguageLine(RoadStatus status) { return entry(status).line; }

// English throughout and with the whole detail, a library's words included, unlike ReasonText.
std::string RoadResult::text() const {
    std::string t = statusText(status);
    if (!detail.empty()) t += ": " + detail;
    return t;
}

}  // namespace pl::road
