/*
 * Binds references to a CutterSelect's private members and forwards some of its click handlers, so
 * that tests can read, replace or trigger them. Access wraps a window in a new TestAccess at each
 * call. The reference members follow the window as it changes, but the plain values taken from its
 * editor are copies made at that moment. Tests therefore call Access again after every action
 * instead of keeping the result.
 */
#pragma once

// The tests' way into the cutter window's controls and state, which are private to it.

#include "windows/cutter/cutter_window.h"
#include "windows/cutter/output_panel.h"
#include "windows/cutter/part_details.h"
#include "windows/cutter/parts_list.h"
#include "windows/cutter/tag_panel.h"

namespace pl::cutter {

struct CutterSelect::TestAccess {
    // Must stay the first member: the initialisers below use it, and members are initialised in
    // the order of declaration.
    CutterSelect& w;
    // Assigning to one of these hooks replaces the window's own.
    std::function<void(const QString& aviPath, const QString& outPath)>& ExtractAviAudio = w.ExtractAviAudio;
    std::function<void(double x)>& CursorMoved = w.CursorMoved;
    std::function<void(bool held)>& CursorDragChanged = w.CursorDragChanged;
    std::function<void()>& BeforeDocumentChange = w.BeforeDocumentChange;
    CutDocument& Document = w.Document;
    CutPointTable& Cuts = w.Cuts;
    ViewGeometry& Geometry = w.Geometry;
    bool& FileOpen = w.FileOpen;
    bool& Loading = w.Loading;
    const bool PartSelected = w.Editor->PartSelected();
    // -1 is the last part, not the lack of one; PartSelected tells whether there is a selection.
    const int SelectedPart = w.Editor->SelectedPart();
    // 1 is the arrow tool, 2 the cutter.
    const int ToolMode = w.Editor->ToolMode();
    const bool Dragging = w.Editor->Dragging();
    const bool CursorDragging = w.Editor->CursorDragging();
    QMenu*& Fichier = w.Fichier;
    QAction*& OpenAudioFile = w.OpenAudioFile;
    QAction*& SaveAllParts = w.SaveAllParts;
    QAction*& ExtractAudioFromAvi = w.ExtractAudioFromAvi;
    QAction*& JoinerF = w.JoinerF;
    QAction*& PlayPiste = w.PlayPiste;
    QAction*& EnPause = w.EnPause;
    QAction*& Stoplecture = w.Stoplecture;
    QAction*& PlaythisPart = w.PlaythisPart;
    QAction*& DeleteEntryCutPoint = w.DeleteEntryCutPoint;
    QAction*& SavePartMP3 = w.SavePartMP3;
    QAction*& SavePartOgg = w.SavePartOgg;
    QAction*& SavePartWMA = w.SavePartWMA;
    QAction*& SavePartWav = w.SavePartWav;
    QAction*& Saveselec = w.Saveselec;
    QAction*& SelecMP3 = w.SelecMP3;
    QAction*& selecOgg = w.selecOgg;
    QAction*& SelecWav = w.SelecWav;
    QAction*& SelecFormatConfig = w.SelecFormatConfig;
    std::array<QAction*, 4>& LanguageEntries = w.LanguageEntries;
    QAction*& Help = w.Help;
    QToolBar*& Toolbar1 = w.Toolbar1;
    // Indexed by the command number that ToolbarCommand and SetToolbarCommand take.
    std::array<QAction*, 19>& Buttons = w.Buttons;
    WaveformScene& Scene = w.Scene;
    WaveformView*& Picture1 = w.Picture1;
    QScrollBar*& MonScroll = w.MonScroll;
    QLabel*& Label1 = w.Label1;
    QLabel*& Label2 = w.Label2;
    QLabel*& Label3 = w.Label3;
    QLabel*& Label8 = w.Label8;
    QToolButton*& Label5 = w.Label5;
    QToolButton*& Label6 = w.Label6;
    QToolButton*& Label7 = w.Label7;
    QStackedWidget*& Panels = w.Panels;
    OutputPanel*& PicOutput = w.PicOutput;
    PartsList*& ListView1 = w.ListView1;
    TagPanel*& PicTag = w.PicTag;
    PartDetails*& Details = w.Details;
    QLabel*& StatusPanel1 = w.StatusPanel1;
    QLabel*& StatusPanel2 = w.StatusPanel2;
    // Turns null when the dialog is destroyed, so test it before use.
    QPointer<ProgressDialog>& Form2 = w.Form2;

    // The window's own buttons, as their clicks run them.
    void DeleteEntryCutPoint_Click() { w.DeleteEntryCutPoint_Click(); }
    void Image21_Click() { w.Image21_Click(); }
    void Image20_Click() { w.Image20_Click(); }
    void Image13_Click() { w.Image13_Click(); }
};

// The result refers to the window and must not outlive it.
inline CutterSelect::TestAccess Access(CutterSelect& w) { return {w}; }

}  // namespace pl::cutter
