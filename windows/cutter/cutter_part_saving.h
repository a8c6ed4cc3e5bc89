#pragma once

// Saving in the cutter window: the selected part in a format of the part menu or in the output
// format, every part into a folder, and the sound of a video file, each with the progress window
// and the reason of a failure. The logic lives in engine/cutter (PartSaver, ExtractSound).

#include <QObject>
#include <QString>

#include <functional>
#include <memory>

#include "engine/cutter/part_saver.h"
#include "windows/cutter/cutter_play_save.h"

class QToolButton;

namespace pl::cutter {

class CutterSide;
class OutputFormatChoice;

class PartSaving : public QObject {
public:
    // `source` is the document's sound; `output` the output format the savers write; playing
    // stops (`stopPlaying`) before a save; `tell` shows a message (1 information, 2 warning,
    // 3 error).
    PartSaving(CutterSide& window, PartSource& source, OutputFormatChoice& output, PlayAndSaveDialogs dialogs,
               std::function<void()> stopPlaying, std::function<void(int icon, const QString& text)> tell);

    // The selected part; `tellNoPart` says so when none is selected.
    void SaveSelected(CutFormat format, bool tellNoPart);
    // Every part, in the output format, into a folder the user chooses.
    void SaveAll();
    // The sound of a video file into a new file in the stored output format; the document, the
    // player and the cut points are left alone.
    void ExtractAvi(const QString& avi, const QString& out);
    void ApplyCaptions();

private:
    static QString saveReason(const SaveResult& r);
    int recordNumber(int64_t start) const;
    void beginJob();
    void endJob();
    void showProgress(const SaveProgress& p);
    void finished(const SaveResult& r);
    void prepareSaver();
    bool ready() const;

    CutterSide& w_;
    OutputFormatChoice& output_;
    PlayAndSaveDialogs dialogs_;
    std::function<void()> stopPlaying_;
    std::function<void(int icon, const QString& text)> tell_;
    std::unique_ptr<PartSink> sink_;
    std::unique_ptr<PartTagWriter> tags_;
    PartSaver saver_;
    QToolButton* savePart_ = nullptr;
};

}  // namespace pl::cutter
