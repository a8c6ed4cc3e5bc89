#pragma once

#include <memory>
#include <string>

namespace pl::road {

// Where the road shows what happens to the file being converted (the batch list row and the
// window's progress bar; the quick window has its own row bar).
class RowView {
public:
    virtual ~RowView() = default;
    virtual void setProgressText(const std::string& text) = 0;  // "Progress" column: "12 %", "Error !", ...
    virtual void setTagText(const std::string& text) = 0;       // "Tag" column: "OK"
    virtual void setPercent(int percent) = 0;                   // the skinned bar
    virtual void pumpEvents() = 0;                              // QCoreApplication::processEvents() in the window
};

// The carried tag fields of one file, job-local.
struct TagFields {
    std::string title, artist, album, comment, year, genreString;
    int genre = 0;
    int track = 1;
};

// One file's state on the road.
struct FileJob {
    std::string sourcePath;      // the record's full path
    std::string inputPath;       // what the encoder reads: the source, or the decoded WAV
    bool decoded = false;        // inputPath is a decoded temporary file
    std::string outputBase;      // output folder + base name, no extension (the driver builds it)
    TagFields tags;              // defaults set by resetTags() before prepareInput
    bool rowFailed = false;
    bool selectionRoad = false;  // Convert Selection (changes one default year)
    std::string outputPath;      // the file the encoder wrote (set by encode on success)
};

// Which window's rules apply (row texts, defaults and order differ between the batch and the
// quick window). Kept as data so both windows share one road.
struct RoadPolicy {
    static RoadPolicy batch();
    static RoadPolicy quick();
};

// Cancel flags that the window's Cancel commands set re-entrantly while a step pumps events.
struct CancelFlags {
    bool all = false;
    bool current = false;
};

// The output settings the encoders read (the window fills it from its settings catalogue).
struct RoadSettings {
};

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
    void encode(FileJob& job, const std::string& formatText, RowView& row); // output + tags; sets job.rowFailed on any failure
    void cancelComponents();                                                // the cancel calls to every component
    void finishFile(FileJob& job);                                          // deletes the job's temporary files, always

private:
    struct Impl;
    std::unique_ptr<Impl> d_;
};

}  // namespace pl::road
