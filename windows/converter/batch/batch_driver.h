#pragma once

#include <cstdint>
#include <string>

#include "windows/converter/batch/source_records.h"
#include "engine/road/road.h"

// The batch window's conversion walks (Convert All, Convert Selection) over its source records.
// No widgets: the window implements BatchView, tests hand in fakes of both seams.
namespace pl::batch {

// The per-file road as the walks use it: ConversionRoad in the window (RoadAdapter), a fake in
// tests.
class FileRoad {
public:
    virtual ~FileRoad() = default;
    virtual void resetTags(road::FileJob& job) = 0;
    [[nodiscard]] virtual bool checkInput(road::FileJob& job, road::RowView& row) = 0;
    [[nodiscard]] virtual road::ConversionRoad::Prepared prepareInput(road::FileJob& job, road::RowView& row) = 0;
    virtual void encode(road::FileJob& job, const std::string& formatText, road::RowView& row) = 0;
    virtual void cancelComponents() = 0;
    virtual void finishFile(road::FileJob& job) = 0;
};

class RoadAdapter : public FileRoad {
public:
    explicit RoadAdapter(road::ConversionRoad& road) : road_(road) {}
    void resetTags(road::FileJob& job) override { road_.resetTags(job); }
    bool checkInput(road::FileJob& job, road::RowView& row) override { return road_.checkInput(job, row); }
    road::ConversionRoad::Prepared prepareInput(road::FileJob& job, road::RowView& row) override {
        return road_.prepareInput(job, row);
    }
    void encode(road::FileJob& job, const std::string& formatText, road::RowView& row) override {
        road_.encode(job, formatText, row);
    }
    void cancelComponents() override { road_.cancelComponents(); }
    void finishFile(road::FileJob& job) override { road_.finishFile(job); }

private:
    road::ConversionRoad& road_;
};

enum class RowIcon { Conversion, Converted, Error };

// The controls of the window that the walks read and write.
class BatchView {
public:
    virtual ~BatchView() = default;
    virtual void clearRows() = 0;
    // Adds a row ("004.", name, "0 %", " ", icon "conversion"), makes it the current row and
    // scrolls it into view; the road writes its texts through the returned view.
    virtual road::RowView& addRow(const std::string& track, const std::string& name) = 0;
    virtual void setRowIcon(RowIcon icon) = 0;            // of the current row
    virtual void setCounter(const std::string& text) = 0;  // Label29 "3 / 12"
    virtual void setDirectory(const std::string& text) = 0;  // Label30
    virtual void setFileName(const std::string& text) = 0;   // Label33
    virtual void setDuration(const std::string& text) = 0;   // Label34
    virtual void enableBatchControls(bool enabled) = 0;
    // Output-format panel.
    virtual std::string outputFolder() const = 0;                   // Text1
    virtual void setOutputFolder(const std::string& text) = 0;
    virtual bool saveBesideSource() const = 0;                      // Check1
    virtual bool removeOriginal() const = 0;                        // Check2
    virtual std::string formatText() const = 0;                     // Combo1
    // The window's Converting flag follows the driver's (the window cannot close while set).
    virtual void convertingChanged(bool /*converting*/) {}
    // Why the current row ended as it did (its tooltip and the status bar); not called for a
    // file converted and verified.
    virtual void showReason(const road::RoadResult& /*result*/) {}
};

// The Track column's text of the n-th row: at least three digits, then a full stop ("004.").
std::string trackText(int row);
// "folder/" for "folder", unchanged when it already ends with "/" or is empty.
std::string withTrailingSlash(const std::string& folder);
// The output folder + base name (no extension) of one file. `relative` is the sub-folder below
// the output folder; `sourceFolder` the folder of the source file ("/" included).
std::string outputBaseFor(bool besideSource, const std::string& sourceFolder, const std::string& outputFolder,
                          const std::string& relative, const std::string& baseName);

class BatchDriver {
public:
    BatchDriver(SourceRecords& records, BatchView& view, FileRoad& road, road::CancelFlags& cancel);

    // Convert All. False when refused (a walk or a scan runs).
    bool convertAll();
    // Convert Selection of the node whose key is `nodeKey`; no key when no node was clicked or
    // its node is gone. False when refused.
    bool convertSelection(const std::string* nodeKey);

    // Cancel all (menu item and toolbar button): stops a scan, and a running conversion.
    void cancelAll();
    // The per-file cancel icon: the running file stops, the batch goes on.
    void cancelCurrentFile();
    // The row pop-up's "Cancel conversion": only the flag; it takes effect at the road's next test.
    void cancelCurrentFlagOnly();

    // A scan of an added folder runs between these two (the caller adds records in between).
    [[nodiscard]] bool beginScan();
    void endScan();

    // Commands that change the records or start a walk are refused while either runs.
    bool busy() const { return walking_ || scanning_; }
    bool walking() const { return walking_; }
    bool scanning() const { return scanning_; }
    bool converting() const { return converting_; }
    const pl::CancelFlag& stopScan() const { return stopScan_; }
    int selectionTotal() const { return selectionTotal_; }

private:
    enum class FileEnd { Done, StopWalk };
    FileEnd convertFile(const SourceRecord& rec, const std::string* selectionFolder);
    void endOfFile(const SourceRecord& rec, const road::FileJob& job);
    void convertSubtree(int parentIndex, std::string relativeFolder);
    void convertOneRecord(int index, const std::string& relativeFolder);
    void countSubtreeFiles(int parentIndex);
    void makeFolder(const std::string& path);
    void setConverting(bool on);

    SourceRecords& records_;
    BatchView& view_;
    FileRoad& road_;
    road::CancelFlags& cancel_;
    bool walking_ = false;
    bool scanning_ = false;
    bool converting_ = false;
    pl::CancelFlag stopScan_{0};
    int done_ = 0;
    int rows_ = 0;
    int selectionTotal_ = 0;
    int selectionDone_ = 0;
    bool selectionRoad_ = false;
};

}  // namespace pl::batch
