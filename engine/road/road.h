#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/road/components.h"
#include "engine/road/input_kind.h"
#include "engine/road/road_status.h"

namespace pl::road {

// Where the road shows what happens to the file being converted (the batch list row and the
// window's progress bar; the quick window has its own row bar).
class RowView {
public:
    virtual ~RowView() = default;
    virtual void setProgressText(const std::string& text) = 0;  // "Progress" column: "12 %", "Error !", ...
    virtual void setTagText(const std::string& text) = 0;       // "Tag" column: "OK"
    virtual void setPercent(int percent) = 0;                   // the skinned bar
    // A step is over and the window's bar goes back to empty. The quick window keeps the row's
    // own bar where the step left it, so this is apart from setPercent(0) (a 0 % report).
    virtual void resetPercent() { setPercent(0); }
    virtual void pumpEvents() = 0;                              // QCoreApplication::processEvents() in the window
};

// The carried tag fields of one file, job-local. A field the input does not have stays empty:
// no text, no year, genre kNoGenre, track 0.
struct TagFields {
    std::string title, artist, album, comment, year, genreString;
    int genre = kNoGenre;  // ID3v1 genre number 0..147
    int track = 0;
};

// One file's state on the road.
struct FileJob {
    std::string sourcePath;      // the record's full path
    std::string inputPath;       // what the encoder reads: the source, or the decoded WAV
    bool decoded = false;        // inputPath is a decoded temporary file
    std::string outputBase;      // output folder + base name, no extension (the driver builds it)
    TagFields tags;              // defaults set by resetTags() before prepareInput
    bool rowFailed = false;
    bool selectionRoad = false;  // Convert Selection
    std::string outputPath;      // the file the encoder wrote (set by encode on success)

    // What the road learnt on the way. The kind comes from the content (set by checkInput, or
    // by prepareInput when no check ran); the lengths are in seconds.
    std::optional<InputKind> kind;
    double announcedSeconds = 0;  // what the input claimed to hold; 0 when unknown
    double inputSeconds = 0;      // what it gave the encoder (decoded samples)
    bool partial = false;         // the input ended well before its announced length, or lost audio
    pl::audio::AudioLoss loss;    // what its decoder dropped, concealed or skipped of the input
    RoadResult result;            // why the file ended as it did (the first reason found)

    // Converted and verified whole: only then may the source be deleted.
    bool converted() const { return !rowFailed && !partial && !outputPath.empty(); }
};

// Which window's rules apply (row texts, defaults and order differ between the batch and the
// quick window). Kept as data so both windows share one road.
struct RoadPolicy {
    bool checkInputs = true;          // refuse unreadable inputs before decoding
    bool rowTexts = true;             // failures and percentages are written as row texts
    std::string errorText = "Error !";
    std::string drmText = "Error ! (DRM protected ?)";     // refused .wma
    std::string unknownFormatText = "Error ! (unknown format)";  // refused .aac
    std::string cantProceedText = "Error ! (can't proceed)";    // any other refusal
    std::string tagDoneText = "OK";   // the Tag column once tags are written (empty: not shown)
    std::string encodedBy = "Brandlow!";
    // With an ID3v1 block: the genre text is the genre byte in digits (else the genre's name).
    bool id3v1GenreTextAsDigits = true;
    // The components' cancel calls, in order.
    std::vector<Component> cancelOrder = {Component::AacEncoder,  Component::AacDecoder, Component::Mp4AacDecoder,
                                          Component::Ac3Decoder,  Component::FlacDecoder, Component::MpcEncoder,
                                          Component::MpcDecoder,  Component::AlacDecoder};

    static RoadPolicy batch();
    static RoadPolicy quick();
};

// Cancel flags that the window's Cancel commands set re-entrantly while a step pumps events.
struct CancelFlags {
    pl::CancelFlag all{0};      // the whole batch
    pl::CancelFlag current{0};  // the file being converted
};

// The objects and settings the road works with. The window hands in its own reader, writer and
// components; any left empty is made by the road (the real platform objects).
struct RoadSettings {
    PcmReader* reader = nullptr;
    PcmWriter* writer = nullptr;       // holds the output format for WAV, MP3, Ogg Vorbis and WMA
    TagComponent* tags = nullptr;
    Components* components = nullptr;
    int frequency = 44100;             // intermediate WAV and AAC encoder format
    int channels = 2;
    // AAC encoder.
    bool aacQuality = true;
    int aacQualityRate = 100;
    int aacBitRate = 128;
    std::string aacProfile = "LC";
    int aacBandwidth = 16000;
    std::string aacAdts = "MPEG-4";
    bool aacTns = false;
    bool aacLfe = false;
    bool aacMidSide = true;
    int apeCompressionLevel = 2000;
    int flacCompressionLevel = 5;
    int mpcQuality = 5;
    // Decodes a finished output and tells how many seconds of audio it holds (nothing when it
    // does not decode). Left empty: the platform's reader decodes it.
    std::function<std::optional<double>(const std::string&)> measureOutput;
};

// How close an output's decoded length must come to what the input gave the encoder: codec
// delay and padding are a few frames.
bool lengthsAgree(double inputSeconds, double outputSeconds);

// The extension an output format text writes (".mp3" for "Mp3"); empty for an unknown text.
std::string extensionForFormat(const std::string& formatText);

// The first free output name: base + ext, else base + "(n)" + ext for the smallest n >= 1 that
// names no existing file. Returns the path and rewrites base to what it names (without ext).
std::string freeOutputName(std::string& base, const std::string& ext);

// The base name of the output: the source's file name up to its last "." (also when a decoded
// temporary file stands in for it). Empty when the name holds no ".".
std::string outputBaseName(const FileJob& job);

// Whether a source can be read at all, without ever blocking: Ok for a regular file; FileMissing
// when it is gone; CannotRead with the reason ("not a regular file" for a pipe, socket, device or
// folder) otherwise.
[[nodiscard]] RoadResult checkSource(const std::string& path);

// The 148 ID3v1 genre names; empty text outside 0..147.
std::string genreName(int genre);
// The number of a genre name (exact spelling); -1 for any other text.
int genreIndex(const std::string& name);

class ConversionRoad {
public:
    ConversionRoad(const RoadPolicy& policy, CancelFlags& cancel, const RoadSettings& settings = {});
    ~ConversionRoad();
    ConversionRoad(const ConversionRoad&) = delete;
    ConversionRoad& operator=(const ConversionRoad&) = delete;

    void resetTags(FileJob& job) const;                                     // the driver's tag defaults
    [[nodiscard]] bool checkInput(FileJob& job, RowView& row);              // false: refused, row text set, job.rowFailed set
    enum class Prepared { Nothing, Decoded, Failed };
    [[nodiscard]] Prepared prepareInput(FileJob& job, RowView& row);        // decodes into the job's private temp folder
    // Output and its tags into a hidden partial file beside the output's name, its length checked
    // against what the input gave, then moved under the name once (the next free name when another
    // file took it meanwhile); sets job.outputPath only for an output so finished, job.rowFailed and
    // job.result otherwise (nothing is then left at or beside the name).
    void encode(FileJob& job, const std::string& formatText, RowView& row);
    void cancelComponents();                                                // the cancel calls to every component
    const pl::CancelFlag& monkeyKillFlag() const;                           // what the APE calls are handed
    void finishFile(FileJob& job);                                          // deletes the job's temporary files, always

    RoadSettings& settings();
    const RoadPolicy& policy() const;
    // The folder that holds this road's temporary files (created on first use).
    std::string tempFolder() const;

private:
    struct Impl;
    std::unique_ptr<Impl> d_;
};

}  // namespace pl::road
