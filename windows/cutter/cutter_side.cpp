/*
 * Adapts the cutter window to the CutterSide interface, through which playback, the output format
 * and part saving reach it. Side is a nested class of the window, so it can use the window's
 * widgets, document, cut points and geometry directly, and it keeps no state beyond a reference to
 * the window. Cursor methods convert between document samples and twips across the drawn width,
 * then ask the picture to repaint. The window makes one Side on first request and owns it.
 */
#include "windows/cutter/cutter_play_save.h"

#include "engine/cutter/time_text.h"
#include "windows/cutter/cutter_window.h"
#include "windows/cutter/progress_dialog.h"
#include "windows/cutter/tag_panel.h"

#include <QAction>
#include <QLabel>
#include <QMenuBar>

namespace pl::cutter {

// The window's side toward playing and saving: a member of the window, so it reaches what they
// need and nothing else goes out.
class CutterSelect::Side final : public CutterSide {
public:
    explicit Side(CutterSelect& w) : w_(w) {}

    QMainWindow& Window() override { return w_; }

    QAction* MenuEntry(Entry entry) const override {
        switch (entry) {
            case Entry::Play: return w_.PlayPiste;
            case Entry::Pause: return w_.EnPause;
            case Entry::Stop: return w_.Stoplecture;
            case Entry::Rewind: return w_.Rew1Sec;
            case Entry::Forward: return w_.Fwd1Sec;
            case Entry::PlayPart: return w_.PlaythisPart;
            case Entry::SaveSelected: return w_.Saveselec;
            case Entry::SaveMp3: return w_.SavePartMP3;
            case Entry::SaveOgg: return w_.SavePartOgg;
            case Entry::SaveWav: return w_.SavePartWav;
            case Entry::SaveWma: return w_.SavePartWMA;
            case Entry::SaveAll: return w_.SaveAllParts;
            case Entry::About: return w_.about;
        }
        // Reached only by a value outside the enumeration. Callers use the result without testing
        // it, so a new Entry needs its case above.
        return nullptr;
    }

    OutputFormatChoice::Controls FormatControls() override {
        // The four actions are matched by position, in the order Wav, MP3, Ogg, Wma, which is not
        // the order of the Output menu.
        return {{w_.SelecWav, w_.SelecMP3, w_.selecOgg, w_.SelecWma}, w_.SelecFormatConfig, w_.PicOutput, w_.StatusPanel2, &w_};
    }

    void SetToolbarCommand(int index, std::function<void()> command) override {
        w_.SetToolbarCommand(index, std::move(command));
    }
    void ToolbarCommand(int index) override { w_.ToolbarCommand(index); }

    CutDocument& Document() override { return w_.Document; }
    const CutPointTable& Cuts() const override { return w_.Cuts; }
    PartTagFields Tags() const override { return w_.PicTag->Fields(); }
    KeepRunningFlag& KeepRunning() override { return w_.KeepRunning; }
    // An open sets FileOpen before it starts decoding, so FileOpen alone would let playing or
    // saving start on a document still being read.
    bool Ready() const override { return w_.FileOpen && !w_.Loading; }
    bool SelectedPart(int64_t& start, int64_t& length) const override { return w_.Editor->SelectedPartBounds(start, length); }

    int64_t SampleAtX(double x) const override {
        return CutPointTable::SampleAtX(x, w_.Geometry.Width(), w_.Document.TotalSamples());
    }
    int64_t CursorSample() const override { return SampleAtX(w_.Geometry.CursorX()); }

    void ShowPlayingAt(int64_t sample) override {
        const double x = CutPointTable::XOfSample(sample, w_.Geometry.Width(), w_.Document.TotalSamples());
        w_.Geometry.SetCursorX(x);
        w_.Scene.cursorCopyX = x;
        w_.Scene.cursorCopyVisible = w_.Geometry.OverlayHolds(x);
        w_.Picture1->update();
    }
    void PlaceCursorAt(double sample) override {
        // With 1,000,000 samples over a width of 10,440 twips, sample 250,000 lands at x = 2,610.
        // The total is the divisor, so a document with sound must be open.
        w_.Geometry.SetCursorX(sample * w_.Geometry.Width() / double(w_.Document.TotalSamples()));
        w_.Scene.cursorCopyX = w_.Geometry.CursorX();
        w_.Picture1->update();
    }
    void CursorToStart() override {
        w_.Geometry.SetCursorX(0);
        w_.Label2->setText(QStringLiteral("00:00.00"));
        w_.Picture1->update();
    }
    void ShowCursorTime(const QString& text) override { w_.Label2->setText(text); }
    void PlayingStopped() override {
        if (!w_.Editor->PartSelected()) w_.HideSelectionOverlay();
    }
    // The hook for a document change can run more than once for a single open, because both the
    // close and the open call it; it has to stand being repeated.
    void SetPlayingHooks(std::function<void(double)> cursorMoved, std::function<void(bool)> dragChanged,
                         std::function<void()> beforeDocumentChange) override {
        w_.CursorMoved = std::move(cursorMoved);
        w_.CursorDragChanged = std::move(dragChanged);
        w_.BeforeDocumentChange = std::move(beforeDocumentChange);
    }
    void SetAviExtraction(std::function<void(const QString&, const QString&)> extract) override {
        w_.ExtractAviAudio = std::move(extract);
    }

    QString StatusText() const override { return w_.StatusPanel1->text(); }
    void SetStatusText(const QString& text) override { w_.StatusPanel1->setText(text); }
    // Turns a right edge into a width: with the label at pixel 310 and `right` at 548, it becomes
    // 238 pixels wide.
    void EndFormatTextAt(int right) override { w_.Label4->resize(right - w_.Label4->x(), w_.Label4->height()); }

    void BeginJob() override { w_.beginJob(); }
    // Don't keep this pointer past EndJob, which discards the progress window.
    ProgressDialog* JobProgress() override { return w_.Form2; }
    void EndJob() override { w_.endJob(); }

private:
    CutterSelect& w_;
};

CutterSide& CutterSelect::PlayAndSaveSide() {
    // Later calls return the same object, so the references that playback and saving hold stay
    // good while the window's members live.
    if (!side_) side_ = std::make_unique<Side>(*this);
    return *side_;
}

}  // namespace pl::cutter
