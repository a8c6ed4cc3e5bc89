#include "windows/cutter/cutter_play_save.h"
#include "windows/shell/widgets/shell_helpers.h"

#include "windows/cutter/about_box.h"
#include "windows/cutter/caption_fit.h"
#include "windows/cutter/cutter_part_saving.h"
#include "windows/cutter/cutter_transport.h"
#include "windows/cutter/cutter_window.h"
#include "windows/cutter/output_format_choice.h"

#include <QAction>
#include <QMessageBox>

namespace pl::cutter {

// Composes the window's transport, output format and saving, and opens the about box.
class PlayAndSave : public QObject {
public:
    PlayAndSave(CutterSelect& w, PlayAndSaveDialogs dialogs)
        : QObject(&w), w_(w), side_(w.PlayAndSaveSide()), source_(ReaderSource(side_.Document().Reader())),
          output_(side_.FormatControls(), [this](const QString& text) { tell(Warning, text); }, nullptr) {
        const auto tellHere = [this](int icon, const QString& text) { tell(icon, text); };
        saving_ = std::make_unique<PartSaving>(side_, *source_, output_, std::move(dialogs), [this] {
            if (transport_) transport_->Stop();
        }, tellHere);
        transport_ = std::make_unique<CutTransport>(side_, *source_, tellHere);
        connect(side_.MenuEntry(CutterSide::Entry::About), &QAction::triggered, this, [this] {
            AboutBox box(&w_);
            box.exec();
        });
        // A language switch gives the transport and the format line their new texts; the window
        // names its picture buttons, these among them, right after.
        QObject::connect(&w, &CutterSelect::CaptionsApplied, this, [this] { applyCaptions(); });
        applyCaptions();
        NamePictureButtons(w_.centralWidget());
        // The buttons placed here take their places in the window's Tab order.
        ChainTabOrderAsDrawn(w_.centralWidget());
    }

private:
    void applyCaptions() {
        saving_->ApplyCaptions();
        transport_->ApplyCaptions();
        output_.Show();
    }

    enum { Information = 1, Warning = 2, Critical = 3 };
    // Through the window's message seam when it has one, as its own messages go.
    void tell(int icon, const QString& text) {
        if (w_.MessageBox) {
            (void)w_.MessageBox(icon, text, 0);
            return;
        }
        QMessageBox box(icon == Information ? QMessageBox::Information
                        : icon == Warning   ? QMessageBox::Warning
                                            : QMessageBox::Critical,
                        QStringLiteral("Skarvel"), text, QMessageBox::Ok, &w_);
        box.exec();
    }

    CutterSelect& w_;
    CutterSide& side_;
    std::unique_ptr<PartSource> source_;
    OutputFormatChoice output_;
    std::unique_ptr<PartSaving> saving_;
    std::unique_ptr<CutTransport> transport_;
};

void AttachPlayAndSave(CutterSelect& window, PlayAndSaveDialogs dialogs) { new PlayAndSave(window, std::move(dialogs)); }

}  // namespace pl::cutter
