#pragma once

#include <QCursor>
#include <QWidget>
#include <cstdint>
#include <string>
#include <vector>

class QPainter;

#include "engine/cutter/cut_points.h"
#include "engine/cutter/view_geometry.h"

// The waveform picture seen through its fixed frame. It paints only the visible stretch of the
// (possibly very wide) picture straight from the peaks, so no image as wide as the zoom is ever
// made, and works in twips of the picture: x = pixel × 15 − the picture's left edge.
namespace pl::cutter {

// What the view shows; the window owns it and calls update() after a change.
struct WaveformScene {
    const std::vector<int32_t>* peaks = nullptr;
    const CutPointTable* cuts = nullptr;
    const ViewGeometry* geometry = nullptr;
    int64_t totalSamples = 0;
    int32_t sampleRate = 0;
    bool fileOpen = false;
    bool cursorVisible = true;      // Line2 and its handle
    bool cursorCopyVisible = false;  // Line6 on the overlay
    double cursorCopyX = 0;
    bool tipVisible = false;         // the time beside a dragged cut point
    double tipX = 0;
    std::string tipText;
    QString moveTip;    // tooltip of a cut point's handle on the picture
    QString deleteTip;  // and of its copy on the selection overlay
};

// The window's side of the view's events (positions in twips of the picture).
class WaveformListener {
public:
    virtual ~WaveformListener() = default;
    virtual void PicturePressed(Qt::MouseButton button, double x, double y) = 0;
    virtual void OverlayPressed(Qt::MouseButton button, double x) = 0;
    virtual void PictureDoubleClicked() = 0;
    virtual void PictureMoved(double y) = 0;
    // A press on a cut point's handle (inOverlay: its copy on the selection overlay).
    virtual void HandlePressed(Qt::MouseButton button, int32_t sample, bool inOverlay) = 0;
    virtual void HandleMoved(double x) = 0;
    virtual void HandleReleased() = 0;
    // The play cursor's handle: held, moved (x where its centre goes), let go.
    virtual void CursorHandlePressed() = 0;
    virtual void CursorHandleMoved(double x) = 0;
    virtual void CursorHandleReleased() = 0;
    virtual void ArrowKey(int key) = 0;
};

class WaveformView : public QWidget {
    Q_OBJECT
public:
    WaveformView(WaveformScene* scene, WaveformListener* listener, QWidget* parent = nullptr);

    // Pointer shapes of the picture and of the overlay.
    void SetPicturePointer(Pointer p);
    void SetOverlayPointer(Pointer p);
    Pointer PicturePointer() const { return picturePointer_; }
    Pointer OverlayPointer() const { return overlayPointer_; }

    // Twips of the picture under a pixel of the view, and back.
    double TwipX(int px) const;
    int PixelX(double twipX) const;

    // The handle of a cut point under a view position, when one is there.
    bool HandleAt(QPoint pos, int32_t* sample, bool* inOverlay) const;
    // Whether a view position is on the play cursor's handle.
    bool CursorHandleAt(QPoint pos) const;

    static QCursor CursorFor(Pointer p);

protected:
    bool event(QEvent*) override;
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void mouseMoveEvent(QMouseEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;
    void mouseDoubleClickEvent(QMouseEvent*) override;
    void keyPressEvent(QKeyEvent*) override;

private:
    bool inOverlay(QPoint pos) const;
    void paintRuler(QPainter& g, int leftPx, int viewW);
    void applyCursor(QPoint pos);

    WaveformScene* scene_;
    WaveformListener* listener_;
    Pointer picturePointer_ = Pointer::Arrow;
    Pointer overlayPointer_ = Pointer::Arrow;
    bool dragging_ = false;
    double grabOffset_ = 0;  // pointer x less the cut's x at the press
    bool cursorDragging_ = false;
    double cursorGrab_ = 0;  // pointer x less the cursor's x at the press
};

}  // namespace pl::cutter
