#pragma once

// Playing, the output format and saving in the cutter window: this part saves parts and
// extracts the sound of video files, and composes the transport (cutter_transport.h) and the
// output format (output_format_choice.h). The logic lives in engine/cutter.

#include <QString>

#include <cstdint>
#include <functional>

#include "engine/cutter/cut_document.h"
#include "engine/cutter/part_saver.h"
#include "windows/cutter/output_format_choice.h"

class QAction;
class QMainWindow;

namespace pl::cutter {

class CutPointTable;
class CutterSelect;
class ProgressDialog;

// What playing and saving use of the cutter window, which offers it (CutterSelect::PlayAndSaveSide)
// and outlives nothing of what is attached to it. Window thread only.
class CutterSide {
public:
    // The menu entries playing and saving answer.
    enum class Entry { Play, Pause, Stop, Rewind, Forward, PlayPart, SaveSelected, SaveMp3, SaveOgg, SaveWav, SaveWma, SaveAll, About };

    virtual ~CutterSide() = default;

    // Parent of the dialogs, and of the buttons placed on its central area.
    virtual QMainWindow& Window() = 0;
    virtual QAction* MenuEntry(Entry entry) const = 0;
    // The Output menu's entries, the output page and the format line.
    virtual OutputFormatChoice::Controls FormatControls() = 0;
    // A toolbar button's command (the window's numbering), and running one as its click does.
    virtual void SetToolbarCommand(int index, std::function<void()> command) = 0;
    virtual void ToolbarCommand(int index) = 0;

    // The document (its sound, its name and length), the cut points, the tags page's fields and
    // the flag that stops a running job.
    virtual CutDocument& Document() = 0;
    virtual const CutPointTable& Cuts() const = 0;
    virtual PartTagFields Tags() const = 0;
    virtual KeepRunningFlag& KeepRunning() = 0;
    // A file is open and no open is running.
    virtual bool Ready() const = 0;
    // The selected part's first sample and length; false when no part is selected.
    virtual bool SelectedPart(int64_t& start, int64_t& length) const = 0;

    // The play cursor: the sample under x (twips), the cursor's sample, and moving it.
    virtual int64_t SampleAtX(double x) const = 0;
    virtual int64_t CursorSample() const = 0;
    // Playing reached `sample`: the cursor and its copy go there, the copy seen only inside the overlay.
    virtual void ShowPlayingAt(int64_t sample) = 0;
    // The cursor and its copy go to `sample`; whether the copy shows does not change.
    virtual void PlaceCursorAt(double sample) = 0;
    // The cursor back at the start, its time too.
    virtual void CursorToStart() = 0;
    virtual void ShowCursorTime(const QString& text) = 0;
    // Playing stopped: the selection overlay goes unless a part is selected.
    virtual void PlayingStopped() = 0;
    // What playing hears of: the cursor moved by hand (x in twips), its handle held or let go,
    // and a document about to be closed or replaced.
    virtual void SetPlayingHooks(std::function<void(double x)> cursorMoved, std::function<void(bool held)> dragChanged,
                                 std::function<void()> beforeDocumentChange) = 0;
    // The AVI menu entry runs this with the two chosen paths.
    virtual void SetAviExtraction(std::function<void(const QString& aviPath, const QString& outPath)> extract) = 0;

    // The status line.
    virtual QString StatusText() const = 0;
    virtual void SetStatusText(const QString& text) = 0;
    // The format text stops at `right` (pixels), leaving room on its right.
    virtual void EndFormatTextAt(int right) = 0;

    // A save or an extraction: the window locked, the progress window shown; its progress window
    // while it runs (null when there is none); the end unlocks it.
    virtual void BeginJob() = 0;
    virtual ProgressDialog* JobProgress() = 0;
    virtual void EndJob() = 0;
};

// The file and folder choosers; empty members use Qt's dialogs (tests put their answers here).
struct PlayAndSaveDialogs {
    std::function<QString(const QString& title, const QString& proposed, const QString& filter)> saveFile;
    std::function<QString(const QString& title)> folder;
};

// Connects playback, the output format and saving to the window; call once after its Load. The
// window owns what this makes.
void AttachPlayAndSave(CutterSelect& window, PlayAndSaveDialogs dialogs = {});

}  // namespace pl::cutter
