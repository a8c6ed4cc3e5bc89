#pragma once

// Editing the cut points on the cutter window's waveform: the arrow and cutter tools, setting a
// cut point, dragging one by its handle, deleting one or all, dragging the play cursor's handle,
// choosing a part by a click on its band or by the arrow keys, zooming and scrolling. The window forwards the
// waveform's pointer callbacks here; window thread only.

#include <QString>
#include <QtCore/qnamespace.h>

#include <cstdint>

#include "engine/cutter/cut_document.h"
#include "engine/cutter/cut_points.h"
#include "engine/cutter/view_geometry.h"

namespace pl::cutter {

struct WaveformScene;

class CutPointEditor {
public:
    // What editing asks of the window: its state, its part list and details, its messages.
    class Host {
    public:
        virtual ~Host() = default;
        virtual bool FileOpen() const = 0;
        virtual bool Loading() const = 0;
        // The part (0 first, -1 last) is the selected one: its row, its details and the overlay show it.
        virtual void ShowPart(int part) = 0;
        virtual bool PartRowSelected() const = 0;
        virtual void ClearPartDetails() = 0;
        virtual void PartsChanged() = 0;
        virtual void HideSelectionOverlay() = 0;
        // The play cursor to x (twips); its copy shows when x is inside the overlay (MovePlayCursor)
        // or as told (ShowCursorAt); playing hears of it.
        virtual void MovePlayCursor(double x) = 0;
        virtual void ShowCursorAt(double x, bool copyVisible) = 0;
        virtual void CursorHeld(bool held) = 0;
        virtual void ShowPartMenu() = 0;
        virtual void PlayPart() = 0;
        virtual void ShowTool(int mode) = 0;
        virtual void SetPointers(Pointer picture, Pointer overlay) = 0;
        virtual void Redraw() = 0;
        // The waveform drawn again for a new zoom, with no part shown on it.
        virtual void DrawWaveform() = 0;
        // The scroll bar's range (from 1) and position.
        virtual void SetScrollRange(int max) = 0;
        virtual void SetScrollValue(int value) = 0;
        virtual void Tell(int icon, const QString& text) = 0;
        virtual bool AskYes(const QString& text) = 0;
    };

    enum { ArrowTool = 1, CutterTool = 2 };

    CutPointEditor(Host& host, CutPointTable& cuts, ViewGeometry& geometry, const CutDocument& document,
                   WaveformScene& scene);

    // The waveform's callbacks (twips; y from the picture's top).
    void PicturePressed(Qt::MouseButton button, double x, double y);
    void OverlayPressed(Qt::MouseButton button, double x);
    void PictureDoubleClicked();
    void PictureMoved(double y);
    void HandlePressed(Qt::MouseButton button, int32_t sample, bool inOverlay);
    void HandleMoved(double x);
    void HandleReleased();
    void CursorHandlePressed();
    void CursorHandleMoved(double x);
    void CursorHandleReleased();
    void ArrowKey(int key);

    // Commands of the menus and buttons.
    void SetCutPointAtCursor();
    void DeleteSelectedCutPoint();
    void DeleteAllCutPoints();
    void ChooseTool(int mode);
    // Zoom steps; false when there was nothing to act on (no document, or already at 1:1).
    bool ZoomIn();
    bool ZoomOut();
    bool OneToOne();
    // The scroll bar moved.
    void Scrolled(int value);
    // Back to the arrow tool with nothing held (a document closed, the window loaded).
    void Reset();

    // The part selection: the selected part (0 first, -1 last) and whether one is selected.
    bool PartSelected() const { return partSelected_; }
    int SelectedPart() const { return selectedPart_; }
    // A part chosen (its row in the list): selected and shown.
    void ChoosePart(int part);
    // The remembered part shown as selected (again), or no part selected.
    void SelectPart(int part);
    void Deselect() { partSelected_ = false; }
    // No part selected, none remembered either.
    void ForgetPart();
    // The selected part's first sample and length; false when no part is selected.
    bool SelectedPartBounds(int64_t& start, int64_t& length) const;

    int ToolMode() const { return toolMode_; }
    bool Dragging() const { return dragging_; }
    bool CursorDragging() const { return cursorDragging_; }

private:
    void insertCutPoint(double x);
    void showTool(int mode);

    Host& host_;
    CutPointTable& cuts_;
    ViewGeometry& geometry_;
    const CutDocument& document_;
    WaveformScene& scene_;
    int toolMode_ = ArrowTool;
    bool partSelected_ = false;
    int selectedPart_ = 0;
    bool partBandClicked_ = false;
    bool dragging_ = false;
    bool cursorDragging_ = false;  // the play cursor's handle is held
    bool deleteOnRelease_ = false;
    int32_t dragSample_ = 0;
};

}  // namespace pl::cutter
