#pragma once

#include <string>
#include <vector>

// Why a file's conversion ended as it did. One type for the whole road: each step that fails
// says which of these happened, the file's job keeps it with a detail text, and the window
// shows it (the row's tooltip, the status bar) in the current language.
namespace pl::road {

enum class RoadStatus {
    Ok,
    CannotRead,         // the input cannot be opened or read
    UnknownContent,     // no decoder understands what the file holds
    TooShort,           // the decoder reports no more than one second
    DecoderFailed,      // the decoder stopped with an error
    NoAudio,            // the input gave no samples
    ControlMissing,     // a codec control is not registered
    OutputNotWritable,  // the output folder is missing or not writable
    DiskFull,
    NameTooLong,
    EncoderFailed,
    OutputUnverified,   // the output does not decode to the input's length
    InputTruncated,     // the input ended well before its announced length (output kept)
    Cancelled,
    UnknownFormat,      // no encoder for the chosen output format text
    FileMissing,        // the source was removed after it was added
    NoExtension,        // the source's name holds no "." to build the output name from
    TempSpaceFull,      // decoding the input filled the temporary folder
    OutputUndecodable,  // the finished output does not decode at all
    OriginalNotRemoved,  // converted and verified, but "remove original" could not remove the source
    InputDamaged,       // the decoder dropped or concealed damaged audio inside the input (output kept)
    TagsNotWritten,     // the output's tags could not be written (output not kept)
};

// English text of a status; the windows show the language file's line for it when there is one.
[[nodiscard]] const char* statusText(RoadStatus status);

// The line of the language files that translates the status.
[[nodiscard]] int statusLanguageLine(RoadStatus status);

// A length as the road's details show it ("27.6 s").
[[nodiscard]] std::string secondsText(double seconds);

// The detail of an input that lost audio inside: how much, and where the first of it starts
// ("4.8 s damaged or missing from 27.6 s on").
[[nodiscard]] std::string lossDetail(double lostSeconds, double fromSeconds);

// The detail of an input that stops without its end, how much is missing being unknown.
[[nodiscard]] std::string endMissingDetail(double keptSeconds);

// The detail of an input that gave less than it states ("29.6 s / 60.0 s").
[[nodiscard]] std::string shortDetail(double keptSeconds, double statedSeconds);

// A detail in the road's own words with lengths in it: its English words, %1, %2 ... standing
// for the lengths, and the line of the language files that words it (-1: the same in all).
struct DetailWords {
    const char* pattern;
    int line;
};
// The words of `detail`, its lengths put into *values; nullptr for any other detail.
[[nodiscard]] const DetailWords* detailWords(const std::string& detail, std::vector<std::string>* values);

// The detail of a decoder that reported success but left no file to encode from.
inline constexpr char kNoDecodedFile[] = "the decoder wrote no file";

// What a file's job ended with: the status and a detail (a path, a control's name, lengths).
struct RoadResult {
    RoadStatus status = RoadStatus::Ok;
    std::string detail;

    bool ok() const { return status == RoadStatus::Ok; }
    // The status text, then ": " and the detail when there is one.
    [[nodiscard]] std::string text() const;
};

}  // namespace pl::road
