#pragma once

#include <QMainWindow>
#include <QPointer>
#include <array>
#include <functional>
#include <memory>

#include "engine/cutter/cut_document.h"
#include "engine/cutter/cut_points.h"
#include "engine/cutter/view_geometry.h"
#include "platform/temp/leftovers.h"
#include "windows/cutter/cut_point_editor.h"
#include "windows/cutter/waveform_view.h"

class QAction;
class QLabel;
class QMenu;
class QScrollBar;
class QStackedWidget;
class QToolBar;
class QToolButton;
class QTreeWidgetItem;

namespace pl::cutter {

class CutterSide;
struct CutterLanguage;
class OutputPanel;
class PartDetails;
class PartsList;
class ProgressDialog;
class TagPanel;

// The cutter window, the cutter program's start window.
//
// Life cycle: the program constructs it (controls and menus), calls Load() (settings file,
// language, genres, empty view) and shows it. Everything runs on the window thread; opening a
// file is a long job that pumps events, during which Loading keeps the other commands away.
//
// The window itself keeps the document, the waveform with its cut points and the menus; editing
// the cut points on the waveform is a piece of its own (CutPointEditor). Its
// pages and panels are pieces of their own: the parts list (PartsList), the selected part's
// details (PartDetails), the tags page (TagPanel) and the output page (OutputPanel). Playing
// (CutTransport), the output format (OutputFormatChoice), saving (PartSaving) and the about
// box are attached by the program right after Load (AttachPlayAndSave, cutter_play_save.h);
// they reach the window only through the side it offers them (CutterSide).
// The recorder and the joiner are windows of their own: the program puts their commands on
// this window's toolbar and File menu.
class CutterSelect : public QMainWindow, public WaveformListener {
    Q_OBJECT
public:
    explicit CutterSelect(QWidget* parent = nullptr);
    ~CutterSelect() override;

    // The load step; returns false when the language file is missing (the program then ends).
    bool Load();
    // Says, in the user's language, where the recordings of a run that ended unexpectedly were
    // kept, and where those that could not be moved still are (nothing when there were none).
    void TellKeptRecordings(const temp::KeptRecordings& kept);
    // Says which tag saves of a run that ended unexpectedly could not be finished, and where each
    // one's copy is kept.
    void TellUnfinishedTagSaves(const std::vector<temp::UnfinishedWriteBack>& unfinished);

    // Folder of the language files; the program's "Lang" folder unless set before Load().
    QString LanguageDir;

    // Document commands.
    void Ouvre(const QString& path);
    void OuvreRecordedAudio(const QString& file);
    void CloseAudioFile_Click();

    // Toolbar dispatch: 1 open, 2 close, 4 zoom in, 5 zoom out, 6 1:1, 8 set a cut point.
    void ToolbarCommand(int index);

    // Language menu entries, by row of kCutterLanguages; false when the file is missing.
    bool LanguageEntry_Click(int row);

    // WaveformListener.
    void PicturePressed(Qt::MouseButton button, double x, double y) override;
    void OverlayPressed(Qt::MouseButton button, double x) override;
    void PictureDoubleClicked() override;
    void PictureMoved(double y) override;
    void HandlePressed(Qt::MouseButton button, int32_t sample, bool inOverlay) override;
    void HandleMoved(double x) override;
    void HandleReleased() override;
    void CursorHandlePressed() override;
    void CursorHandleMoved(double x) override;
    void CursorHandleReleased() override;
    void ArrowKey(int key) override;

    // The command of a toolbar button that acts outside this file (transport, saving, the
    // recorder, the joiner); the button is usable once it has one (the part buttons once a part
    // is selected too).
    void SetToolbarCommand(int index, std::function<void()> command);
    // The stored output format ("MP3", "OGG", "WMA" or "WAV"): what the AVI save dialog proposes.
    QString OutputFormat() const;

    // What the other cutter windows and the program need from this one.
    // Opening a file is running: the other commands wait for it.
    bool IsBusy() const { return Loading; }
    // Asks a running open or save to stop after its current block (the program is ending).
    void StopRunningJob() { KeepRunning = false; }
    // The joiner's menu entry and toolbar button run `open` from now on.
    void SetJoinerCommand(std::function<void()> open);
    // What playing and saving use of this window (AttachPlayAndSave).
    CutterSide& PlayAndSaveSide();

signals:
    // The captions have just been set from the language file (at load and at every switch):
    // code that placed its own controls on the window sets their texts again. The window then
    // names every picture button from its tooltip, those controls' included.
    void CaptionsApplied();

public:
    // Message boxes go through here so tests can answer them.
    std::function<int(int icon, const QString& text, int buttons)> MessageBox;

    // Tests reach the controls and state through this (defined under tests/).
    struct TestAccess;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    // Playing and saving act on the document, the cut points and the view through this.
    class Side;
    std::unique_ptr<CutterSide> side_;

    // The AVI sound extraction, run by the AVI menu entry with the two chosen paths.
    std::function<void(const QString& aviPath, const QString& outPath)> ExtractAviAudio;
    // What playback hears of: the cursor moved by hand (x in twips), and a document about to be
    // closed or replaced.
    std::function<void(double x)> CursorMoved;
    // The play cursor's handle is held (true) or let go (false).
    std::function<void(bool held)> CursorDragChanged;
    std::function<void()> BeforeDocumentChange;

    // Commands reached only from the window's own menus, buttons and scroll bar.
    void DeleteEntryCutPoint_Click();
    void Image21_Click();  // delete all parts
    void Image20_Click();  // arrow tool
    void Image13_Click();  // cutter tool
    // A row of the parts list chosen with `button` (as RowChosen gives it; the right button, 2,
    // opens the part's menu too), and the title edited.
    void ListView1_Click(int button);
    void TextTitle_KeyUp();
    void OpenAudioFile_Click();
    void SetCutPoint_Click();
    void MonScroll_Change(int value);
    void ExtractAudioFromAvi_Click();
    // The language in use after loading `language`'s file: that one, or English when the file
    // was refused for its line count; nullptr when it is missing (the program ends).
    const CutterLanguage* LoadCutterLanguage(const CutterLanguage& language);
    void Homepage_Click();

    // Parts list and details.
    void RebuildPartsList();
    void showPart(int part);  // the editor's selected part on the list, the details and the overlay
    void ShowSelectedPartDetails();
    void EnablePartEditors(bool first, bool last);
    void ClearPartDetails();
    void SetPartMenusEnabled(bool enabled);
    // The entries that act on the selected part: on while a part is selected, off otherwise.
    std::array<QAction*, 7> partMenuEntries() const;
    void Nudge(CutPointTable::Boundary boundary, int direction, bool coarse);

    // The view.
    void DrawWaveform();
    void HideSelectionOverlay();
    void MovePlayCursor(double x);

    // State.
    KeepRunningFlag KeepRunning{false};  // before the document, which keeps a reference to it
    CutDocument Document;
    CutPointTable Cuts;
    ViewGeometry Geometry;
    bool FileOpen = false;
    bool Loading = false;

    // Controls, named as in the design.
    QMenu* Fichier = nullptr;
    QAction* OpenAudioFile = nullptr;
    QAction* CloseAudioFile = nullptr;
    QAction* SaveAllParts = nullptr;
    QAction* ExtractAudioFromAvi = nullptr;
    QAction* JoinerF = nullptr;
    QAction* Quitter = nullptr;
    QMenu* ControlAudio = nullptr;
    QAction* PlayPiste = nullptr;
    QAction* EnPause = nullptr;
    QAction* Stoplecture = nullptr;
    QAction* Rew1Sec = nullptr;
    QAction* Fwd1Sec = nullptr;
    QMenu* MenuCutPoint = nullptr;
    QAction* SetCutPoint = nullptr;
    QMenu* popup1 = nullptr;
    QAction* PlaythisPart = nullptr;
    QAction* DeleteEntryCutPoint = nullptr;
    QAction* SavePartMP3 = nullptr;
    QAction* SavePartOgg = nullptr;
    QAction* SavePartWMA = nullptr;
    QAction* SavePartWav = nullptr;
    QAction* Saveselec = nullptr;
    QMenu* OutputMenu = nullptr;
    QAction* SelecMP3 = nullptr;
    QAction* selecOgg = nullptr;
    QAction* SelecWma = nullptr;
    QAction* SelecWav = nullptr;
    QAction* SelecFormatConfig = nullptr;
    QMenu* Language = nullptr;
    std::array<QAction*, 4> LanguageEntries{};
    QMenu* infos = nullptr;
    QAction* Help = nullptr;
    QAction* Homepage = nullptr;
    QAction* about = nullptr;

    QToolBar* Toolbar1 = nullptr;
    std::array<QAction*, 19> Buttons{};  // by index 1..18; separators stay null

    WaveformScene Scene;
    WaveformView* Picture1 = nullptr;
    QScrollBar* MonScroll = nullptr;
    QToolButton* Image20 = nullptr;
    QToolButton* Image13 = nullptr;
    QToolButton* Image21 = nullptr;
    QLabel* Label1 = nullptr;  // file name
    QLabel* Label2 = nullptr;  // cursor time
    QLabel* Label3 = nullptr;  // duration
    QLabel* Label4 = nullptr;  // format
    QLabel* Label8 = nullptr;  // "Time :"
    QToolButton* Label5 = nullptr;  // panel tabs: parts, tags, output format
    QToolButton* Label6 = nullptr;
    QToolButton* Label7 = nullptr;
    QStackedWidget* Panels = nullptr;
    OutputPanel* PicOutput = nullptr;
    PartsList* ListView1 = nullptr;
    TagPanel* PicTag = nullptr;
    PartDetails* Details = nullptr;  // the selected part's name, title, bounds and duration
    QLabel* StatusPanel1 = nullptr;
    QLabel* StatusPanel2 = nullptr;
    QPointer<ProgressDialog> Form2;

    void buildMenus();
    void buildToolbar();
    void buildControls();
    void applyCaptions();
    void setJobRunning(bool running);
    // A long job (an open, a save, an extraction) locks the window and shows the progress dialog
    // when `withProgress`; its end hides the dialog, unlocks the window and clears the status line.
    void beginJob(bool withProgress = true);
    void endJob();
    void syncScene();
    void syncZoomButtons();
    void setDurationLabel();
    void placeCursor(double x);
    void showCursorAt(double x, bool copyVisible);
    void setTool(int mode);  // the tool buttons' pictures
    int message(int icon, const QString& text, int buttons = 0);
    QString languagePath(const char* file) const;

    std::array<std::function<void()>, 19> commands_{};

    // Editing the cut points on the waveform, which forwards its pointer callbacks to it.
    class EditorHost;
    std::unique_ptr<CutPointEditor::Host> editorHost_;
    std::unique_ptr<CutPointEditor> Editor;
};

// The name the AVI save dialog proposes: the AVI path less its last three characters, then the
// format in lower case, without its folder ("holiday.avi" with OGG gives "holiday.ogg").
QString ProposedAviOutputName(const QString& aviPath, const QString& format);

}  // namespace pl::cutter
