#pragma once

#include <QMainWindow>
#include <QPointer>
#include <array>
#include <functional>
#include <memory>

#include "cutter/editor/cut_document.h"
#include "cutter/editor/cut_points.h"
#include "cutter/editor/view_geometry.h"
#include "cutter/editor/waveform_view.h"

class QAction;
class QComboBox;
class QLabel;
class QLineEdit;
class QMenu;
class QScrollBar;
class QStackedWidget;
class QToolBar;
class QToolButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace pl::tags {
class AudioTag;
}

namespace pl::cutter {

class ProgressDialog;

// Two arrow buttons that nudge a boundary: up is later, down is earlier.
class UpDown : public QWidget {
    Q_OBJECT
public:
    explicit UpDown(QWidget* parent);
    QToolButton* up;
    QToolButton* down;
signals:
    void UpClick();
    void DownClick();
};

// The cutter window, the cutter program's start window.
//
// Life cycle: the program constructs it (controls and menus), calls Load() (settings file,
// language, genres, empty view) and shows it. Everything runs on the window thread; opening a
// file is a long job that pumps events, during which Loading keeps the other commands away.
//
// Playing and saving parts, the output format, the AVI extraction itself, the joiner, the
// recorder and the about box are not here: their menu entries and buttons stay disabled until
// the code that does them connects them (MarkLive), so nothing pretends to work.
class CutterSelect : public QMainWindow, public WaveformListener {
    Q_OBJECT
public:
    explicit CutterSelect(QWidget* parent = nullptr);
    ~CutterSelect() override;

    // The load step; returns false when the language file is missing (the program then ends).
    bool Load();

    // Folder of the language files; the program's "Lang" folder unless set before Load().
    QString LanguageDir;

    // Document commands.
    void OpenAudioFile_Click();
    void Ouvre(const QString& path);
    void OuvreRecordedAudio(const QString& file);
    void CloseAudioFile_Click();

    // Toolbar dispatch: 1 open, 2 close, 4 zoom in, 5 zoom out, 6 1:1, 8 set a cut point.
    void ToolbarCommand(int index);
    void SetCutPoint_Click();
    void DeleteEntryCutPoint_Click();
    void Image21_Click();  // delete all parts
    void Image20_Click();  // arrow tool
    void Image13_Click();  // cutter tool
    void MonScroll_Change(int value);
    void ExtractAudioFromAvi_Click();

    // Language menu entries, by row of kCutterLanguages; false when the file is missing.
    bool LanguageEntry_Click(int row);
    bool LoadCutterLanguage(const QString& path);
    void Homepage_Click();

    // Parts list and details.
    void RebuildPartsList();
    void SelectPart(int part);
    void SelectPartRow(int part);
    void ShowSelectedPartDetails();
    void EnablePartEditors(bool first, bool last);
    void ClearPartDetails();
    void SetPartMenusEnabled(bool enabled);
    void ListView1_Click();
    void TextTitle_KeyUp();
    void Nudge(CutPointTable::Boundary boundary, int direction, bool coarse);

    // The view.
    void DrawWaveform();
    void HideSelectionOverlay();
    void MovePlayCursor(double x);
    void InsertCutPoint(double x);

    // WaveformListener.
    void PicturePressed(Qt::MouseButton button, double x, double y) override;
    void OverlayPressed(Qt::MouseButton button, double x) override;
    void PictureDoubleClicked() override;
    void PictureMoved(double y) override;
    void HandlePressed(Qt::MouseButton button, int32_t sample, bool inOverlay) override;
    void HandleMoved(double x) override;
    void HandleReleased() override;
    void ArrowKey(int key) override;

    // Seams for what comes later: an action becomes usable once its code connects it.
    void MarkLive(QAction* action);
    bool IsLive(QAction* action) const;
    // The AVI sound extraction, run by the AVI menu entry with the two chosen paths.
    std::function<void(const QString& aviPath, const QString& outPath)> ExtractAviAudio;
    // The stored output format ("MP3", "OGG", "WMA" or "WAV"): what the AVI save dialog proposes.
    QString OutputFormat() const;

    // Message boxes go through here so tests can answer them.
    std::function<int(int icon, const QString& text, int buttons)> MessageBox;

    // State the other cutter code reads.
    KeepRunningFlag KeepRunning{false};  // before the document, which keeps a reference to it
    CutDocument Document;
    CutPointTable Cuts;
    ViewGeometry Geometry;
    bool FileOpen = false;
    bool Loading = false;
    bool PartSelected = false;
    int SelectedPart = 0;
    int ToolMode = 1;
    bool PartBandClicked = false;
    bool Dragging = false;
    int32_t DragSample = 0;
    int ListMouseButton = 0;
    std::unique_ptr<tags::AudioTag> TagInfo;

    // Controls, named as in the design.
    QMenu* Fichier;
    QAction* OpenAudioFile;
    QAction* CloseAudioFile;
    QAction* SaveAllParts;
    QAction* ExtractAudioFromAvi;
    QAction* JoinerF;
    QAction* Quitter;
    QMenu* ControlAudio;
    QAction* PlayPiste;
    QAction* EnPause;
    QAction* Stoplecture;
    QAction* Rew1Sec;
    QAction* Fwd1Sec;
    QMenu* MenuCutPoint;
    QAction* SetCutPoint;
    QMenu* popup1;
    QAction* PlaythisPart;
    QAction* DeleteEntryCutPoint;
    QAction* SavePartMP3;
    QAction* SavePartOgg;
    QAction* SavePartWMA;
    QAction* SavePartWav;
    QAction* Saveselec;
    QMenu* OutputMenu;
    QAction* SelecMP3;
    QAction* selecOgg;
    QAction* SelecWma;
    QAction* SelecWav;
    QAction* SelecFormatConfig;
    QMenu* Language;
    std::array<QAction*, 4> LanguageEntries{};
    QMenu* infos;
    QAction* Help;
    QAction* Homepage;
    QAction* about;

    QToolBar* Toolbar1;
    std::array<QAction*, 19> Buttons{};  // by index 1..18; separators stay null

    WaveformScene Scene;
    WaveformView* Picture1;
    QScrollBar* MonScroll;
    QToolButton* Image20;
    QToolButton* Image13;
    QToolButton* Image21;
    QLabel* Label1;  // file name
    QLabel* Label2;  // cursor time
    QLabel* Label3;  // duration
    QLabel* Label4;  // format
    QLabel* Label8;  // "Time :"
    QToolButton* Label5;  // panel tabs
    QToolButton* Label6;
    QStackedWidget* Panels;
    QTreeWidget* ListView1;
    QWidget* PicTag;
    QLineEdit* infoArtist;
    QLineEdit* infoAlbum;
    QLineEdit* infoComment;
    QLineEdit* infoYear;
    QComboBox* infoGenre;
    std::array<QLabel*, 5> TagLabels{};  // Label13, Label14, Label19, Label15, Label21
    QLabel* Label9;
    QLabel* Label11;
    QLabel* Label12;
    QLineEdit* TextTitle;
    std::array<QLabel*, 3> Label10{};
    QLineEdit* Text1;
    QLineEdit* Text2;
    UpDown* UpDown1;
    UpDown* UpDown3;
    UpDown* UpDown2;
    UpDown* UpDown4;
    QLabel* Label16;
    QLabel* StatusPanel1;
    QLabel* StatusPanel2;
    QPointer<ProgressDialog> Form2;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void buildMenus();
    void buildToolbar();
    void buildControls();
    void applyCaptions();
    void setJobRunning(bool running);
    void syncScene();
    void syncZoomButtons();
    void setDurationLabel();
    void showTags(const QString& path);
    void placeCursor(double x);
    void setTool(int mode);
    int message(int icon, const QString& text, int buttons = 0);
    QString languagePath(const char* file) const;

    std::vector<QAction*> live_;
};

// The name the AVI save dialog proposes: the AVI path less its last three characters, then the
// format in lower case, without its folder ("holiday.avi" with OGG gives "holiday.ogg").
QString ProposedAviOutputName(const QString& aviPath, const QString& format);

}  // namespace pl::cutter
