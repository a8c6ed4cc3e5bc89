/*
 * Turns the waveform's pointer, key and menu events into changes of the cut point table and the
 * zoom, then has the host show the result. A handle drag runs through press, move and release, and
 * dragSample_ names the held cut point between those calls. A part selection is two values:
 * selectedPart_, the number, and partSelected_, whether it counts; several steps drop the flag and
 * keep the number. Changes to the table are followed by PartsChanged, so the host's part list
 * keeps up with it.
 */
#include "windows/cutter/cut_point_editor.h"

#include "engine/cutter/cutter_language.h"
#include "engine/cutter/time_text.h"
#include "windows/cutter/waveform_view.h"
#include "windows/cutter/window_helpers.h"

#include <algorithm>
#include <utility>

namespace pl::cutter {

namespace {
enum { IconInformation = 1, IconWarning = 2 };
}  // namespace

// Only references are kept, so the host, table, geometry, document and scene must all outlive the
// editor.
CutPointEditor::CutPointEditor(Host& host, CutPointTable& cuts, ViewGeometry& geometry, const CutDocument& document,
                               WaveformScene& scene)
    : host_(host), cuts_(cuts), geometry_(geometry), document_(document), scene_(scene) {}

void CutPointEditor::showTool(int mode) {
    toolMode_ = mode;
    host_.ShowTool(mode);
}

void CutPointEditor::Reset() {
    dragging_ = false;
    showTool(ArrowTool);
    host_.SetPointers(Pointer::Arrow, Pointer::Arrow);
}

void CutPointEditor::ChooseTool(int mode) {
    if (!host_.FileOpen() || host_.Loading()) return;
    showTool(mode);
    if (mode == ArrowTool) {
        host_.SetPointers(Pointer::Arrow, Pointer::Arrow);
    } else {
        host_.HideSelectionOverlay();
        host_.ClearPartDetails();
    }
}

bool CutPointEditor::ZoomIn() {
    if (!host_.FileOpen() || host_.Loading()) return false;
    // A refused step still returns true: the command was accepted, there was just nothing new to
    // draw.
    if (geometry_.ZoomIn(document_.TotalSamples())) {
        host_.SetScrollRange(geometry_.ScrollMax());
        host_.DrawWaveform();
        host_.ClearPartDetails();
    }
    return true;
}

bool CutPointEditor::ZoomOut() {
    if (!host_.FileOpen() || host_.Loading() || geometry_.ZoomLevel() == 0) return false;
    geometry_.ZoomOut(document_.TotalSamples());
    host_.SetScrollRange(geometry_.ScrollMax());
    // Back at level 0 the scroll position returns to 1, the start of its range. The part details
    // are cleared only while the view is still zoomed.
    if (geometry_.ZoomLevel() == 0) host_.SetScrollValue(1);
    host_.DrawWaveform();
    if (geometry_.ZoomLevel() > 0) host_.ClearPartDetails();
    return true;
}

bool CutPointEditor::OneToOne() {
    if (!host_.FileOpen() || host_.Loading() || geometry_.ZoomLevel() == 0) return false;
    geometry_.OneToOne(document_.TotalSamples());
    host_.SetScrollRange(1);
    host_.SetScrollValue(1);
    host_.DrawWaveform();
    host_.ClearPartDetails();
    return true;
}

void CutPointEditor::Scrolled(int value) {
    geometry_.SetScrollValue(value);
    host_.Redraw();
}

void CutPointEditor::ChoosePart(int part) {
    partSelected_ = true;
    SelectPart(part);
}

// Leaves partSelected_ alone: a caller that wants the part to count as selected sets the flag
// itself, as ChoosePart does.
void CutPointEditor::SelectPart(int part) {
    selectedPart_ = part;
    host_.ShowPart(part);
}

void CutPointEditor::ForgetPart() {
    selectedPart_ = 0;
    partSelected_ = false;
}

// Both outputs are written even when the result is false, so a caller must go by the return value.
// Without a cut point the result is false, whatever the flag says.
bool CutPointEditor::SelectedPartBounds(int64_t& start, int64_t& length) const {
    start = cuts_.PartStart(selectedPart_);
    length = cuts_.PartEnd(selectedPart_, document_.TotalSamples()) - start;
    return partSelected_ && cuts_.Count() > 0;
}

void CutPointEditor::insertCutPoint(double x) {
    const CutStatus s = cuts_.InsertAtX(x, geometry_.Width(), document_.TotalSamples());
    if (s == CutStatus::Full) {
        host_.Tell(IconWarning, Text(80));
        return;
    }
    if (s != CutStatus::Ok) return;  // outside, or a cut already stands there
    host_.PartsChanged();
    host_.Redraw();
}

void CutPointEditor::SetCutPointAtCursor() {
    if (document_.CurrentFile().empty() || host_.Loading()) return;
    const double x = geometry_.CursorX();
    // Both ends are refused, since a cut there would split nothing off.
    if (x <= 0 || x >= geometry_.Width()) return;
    // Checked here as well as in insertCutPoint, which returns nothing: without this early return
    // a full table would still cost the user the shown details and the selection.
    if (cuts_.Count() >= CutPointTable::kMaxCutPoints) {
        host_.Tell(IconWarning, Text(80));
        return;
    }
    insertCutPoint(x);
    host_.ClearPartDetails();
    partSelected_ = false;
}

void CutPointEditor::DeleteSelectedCutPoint() {
    if (!host_.FileOpen() || host_.Loading() || cuts_.Count() < 1) return;
    // Part 0 begins at the start of the sound and has no cut point before it. ForgetPart also
    // leaves 0 here, so this message covers "nothing chosen" too.
    if (selectedPart_ == 0) {
        host_.Tell(IconInformation, Text(66));
        return;
    }
    // Taken before the table changes. Part numbers shift on a deletion, so the part to select next
    // is found by this place and not by its old number.
    const double overlayLeft = geometry_.OverlayLeft();
    if (cuts_.DeleteEntryCutPoint(selectedPart_) != CutStatus::Ok) return;
    host_.PartsChanged();
    if (cuts_.Count() == 0) {
        host_.ClearPartDetails();
        ForgetPart();
        host_.HideSelectionOverlay();
        return;
    }
    SelectPart(cuts_.PartAtX(static_cast<float>(overlayLeft), geometry_.Width(), document_.TotalSamples()));
    host_.Redraw();
}

void CutPointEditor::DeleteAllCutPoints() {
    if (!host_.FileOpen() || host_.Loading() || cuts_.Count() == 0) return;
    if (!host_.AskYes(Text(77))) return;
    cuts_.DeleteAll();
    ForgetPart();
    host_.HideSelectionOverlay();
    host_.ClearPartDetails();
    host_.PartsChanged();
    host_.Redraw();
}

void CutPointEditor::PicturePressed(Qt::MouseButton button, double x, double y) {
    if (!host_.FileOpen() || host_.Loading()) return;
    // Both flags start false on each press; only a hit on the part band with at least one cut
    // point sets them again. PictureDoubleClicked gets no position and relies on partBandClicked_.
    partBandClicked_ = false;
    partSelected_ = false;
    switch (BandAt(y)) {
    case Band::Ruler:
        host_.ClearPartDetails();
        host_.MovePlayCursor(x);
        break;
    case Band::Edit:
        host_.ClearPartDetails();
        if (toolMode_ == CutterTool) {
            host_.HideSelectionOverlay();
            insertCutPoint(x);
        } else {
            host_.MovePlayCursor(x);
        }
        break;
    case Band::Part:
        if (cuts_.Count() < 1) return;
        partSelected_ = true;
        partBandClicked_ = true;
        // The part is selected before the menu opens, so the menu's commands act on the part under
        // the pointer.
        SelectPart(cuts_.PartAtX(static_cast<float>(x), geometry_.Width(), document_.TotalSamples()));
        if (button == Qt::RightButton) host_.ShowPartMenu();
        break;
    }
}

void CutPointEditor::OverlayPressed(Qt::MouseButton, double x) {
    if (!host_.FileOpen() || host_.Loading()) return;
    if (toolMode_ == ArrowTool) {
        host_.ClearPartDetails();
        host_.MovePlayCursor(x);
        return;
    }
    if (!(x > 0 && x < geometry_.Width())) return;
    if (cuts_.Count() >= CutPointTable::kMaxCutPoints) {
        host_.Tell(IconWarning, Text(80));
        return;
    }
    insertCutPoint(x);
    host_.ClearPartDetails();
    host_.HideSelectionOverlay();
    partSelected_ = false;
}

void CutPointEditor::PictureDoubleClicked() {
    if (partBandClicked_) host_.PlayPart();
}

void CutPointEditor::PictureMoved(double y) {
    if (!host_.FileOpen()) return;
    const PointerChoice c = PointerAt(toolMode_, y);
    host_.SetPointers(c.picture, c.overlay);
}

void CutPointEditor::HandlePressed(Qt::MouseButton button, int32_t sample, bool inOverlay) {
    if (!host_.FileOpen() || host_.Loading()) return;
    // A press on the overlay's copy keeps the details, because its release may only ask a
    // question, and a "no" brings the same part back.
    if (geometry_.OverlayVisible()) {
        host_.HideSelectionOverlay();
        if (!inOverlay) host_.ClearPartDetails();
    }
    if (button == Qt::LeftButton) {
        dragging_ = true;
        dragSample_ = sample;
        // A click on the copy on the overlay, let go without a move, deletes the cut point.
        deleteOnRelease_ = inOverlay;
    }
}

void CutPointEditor::HandleMoved(double x) {
    if (geometry_.OverlayVisible()) {
        host_.HideSelectionOverlay();
        host_.ClearPartDetails();
        partSelected_ = false;
    }
    if (!dragging_) return;
    // One move is enough to make this a drag, so its release no longer asks to delete.
    deleteOnRelease_ = false;
    const double W = geometry_.Width();
    const int64_t T = document_.TotalSamples();
    // Starts as the old sample, so the handle stays where it was if DragTo writes nothing.
    int32_t now = dragSample_;
    (void)cuts_.DragTo(dragSample_, x, W, T, document_.FileSampleRate(), &now);
    // The next move has to look the cut point up at its new sample.
    dragSample_ = now;
    const double cx = CutPointTable::XOfSample(now, W, T);
    scene_.tipText = SecondeToTimeText(SampleToSecondeD(now, document_.FileSampleRate()));
    // The tip stands 15 twips right of the handle and changes sides when its 680 twips would pass
    // the right edge. With W = 9000, a handle at 8000 puts it at 8015; at 8500 the end would be
    // 9195, so it goes to 7805.
    scene_.tipX = cx + 15 + 680 > W ? cx - 15 - 680 : cx + 15;
    scene_.tipVisible = true;
    host_.Redraw();
}

void CutPointEditor::HandleReleased() {
    if (!dragging_) return;
    // Cleared before the question below, so a move that arrives while it is open drags nothing.
    dragging_ = false;
    if (std::exchange(deleteOnRelease_, false)) {
        // Cut point j is the entry of part j, except that the last one leads into part -1. With
        // three cut points, j = 2 deletes the entry of part 2 and j = 3 that of part -1.
        for (int j = 1; j <= cuts_.Count(); ++j) {
            if (cuts_.At(j) != dragSample_) continue;
            // The handle is where a user reaches to drag the boundary: nothing goes unasked.
            const QString at = Q(SecondeToTimeText(SampleToSecondeD(dragSample_, document_.FileSampleRate())));
            if (!host_.AskYes(Text(kTextDeleteCutPointAsk).arg(at))) {
                host_.PartsChanged();
                // HandlePressed hid the overlay, so the part has to be shown again.
                if (partSelected_) SelectPart(selectedPart_);  // the part stays selected as it was
                scene_.tipVisible = false;
                host_.Redraw();
                return;
            }
            (void)cuts_.DeleteEntryCutPoint(j == cuts_.Count() ? -1 : j);
            ForgetPart();
            host_.HideSelectionOverlay();
            host_.ClearPartDetails();
            break;
        }
    }
    host_.PartsChanged();
    scene_.tipVisible = false;
    host_.Redraw();
}

void CutPointEditor::CursorHandlePressed() {
    if (!host_.FileOpen() || host_.Loading()) return;
    cursorDragging_ = true;
    host_.CursorHeld(true);
}

// The cursor follows the handle's centre, which stops at both ends of the picture; playback,
// if any, follows at every move.
void CutPointEditor::CursorHandleMoved(double x) {
    if (!cursorDragging_) return;
    x = std::clamp(x, 0.0, geometry_.Width());
    host_.ShowCursorAt(x, geometry_.OverlayHolds(x));
}

void CutPointEditor::CursorHandleReleased() {
    if (!cursorDragging_) return;
    cursorDragging_ = false;
    host_.CursorHeld(false);
}

void CutPointEditor::ArrowKey(int key) {
    if (!partSelected_ || !host_.PartRowSelected()) return;
    // n cut points make n + 1 parts, numbered 0 to n - 1 and then -1, and the keys go round in a
    // ring. With n = 3, right gives 0, 1, 2, -1, 0 and left gives 0, -1, 2, 1, 0. A key other than
    // left counts as right, so the caller must filter the keys.
    const int n = cuts_.Count();
    int k = selectedPart_;
    if (key == Qt::Key_Left) {
        k = k == -1 ? n - 1 : k == 0 ? -1 : k - 1;
    } else {
        k = k == -1 ? 0 : (k + 1 < n ? k + 1 : -1);
    }
    SelectPart(k);
}

}  // namespace pl::cutter
