/*
 * Connects the save commands to the part saver and the video command to the sound extraction. A
 * save collects its part spans, asks for a target, refreshes the saver, runs between beginJob and
 * endJob, and hands the result to finished, which decides what the user is told. Extraction writes
 * through the same sink_ but goes round the saver and reports its own failure. The work runs
 * inside the call, and the progress callbacks process events to keep the window alive.
 */
#include "windows/cutter/cutter_part_saving.h"

#include "engine/cutter/cutter_language.h"
#include "engine/cutter/sound_extract.h"
#include "engine/shell/settings_location.h"
#include "platform/audio/audio_file_reader.h"
#include "windows/cutter/cutter_transport.h"
#include "windows/cutter/output_format_choice.h"
#include "windows/cutter/progress_dialog.h"
#include "windows/cutter/window_helpers.h"
#include "engine/cutter/cut_points.h"

#include <QAction>
#include <QApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QMainWindow>
#include <QToolButton>
#include <algorithm>
#include <filesystem>

namespace pl::cutter {

namespace {
settings::SettingsFile settings() { return settings::SettingsFile(SettingsPath); }
enum { Information = 1, Warning = 2, Critical = 3 };
}  // namespace

// saver_ is built from *sink_ and *tags_, so those two must stay declared before it in the class:
// members are initialised in the order of declaration.
PartSaving::PartSaving(CutterSide& w, PartSource& source, OutputFormatChoice& output, PlayAndSaveDialogs dialogs,
                       std::function<void()> stopPlaying, std::function<void(int, const QString&)> tell)
    : w_(w), output_(output), dialogs_(std::move(dialogs)), stopPlaying_(std::move(stopPlaying)), tell_(std::move(tell)),
      sink_(WriterSink(output.FileWriter())), tags_(FileTagWriter()), saver_(source, output.Format(), *sink_, *tags_, w.KeepRunning()) {
    saver_.SetSettings(settings(), &output_.Mp3Settings());
    saver_.restoreFormat = [this] { output_.Reload(); };
    saver_.progress = [this](const SaveProgress& p) { showProgress(p); };

    // Drops the checked state that triggered carries. With `this` as context, the connection ends
    // when this object is destroyed.
    const auto on = [this](QAction* a, std::function<void()> f) {
        connect(a, &QAction::triggered, this, [f = std::move(f)] { f(); });
    };
    using E = CutterSide::Entry;
    // output_.Current() is read at the click, so a format changed later is used. The entries with
    // a fixed format stay silent when no part is selected.
    on(w.MenuEntry(E::SaveSelected), [this] { SaveSelected(output_.Current(), true); });
    on(w.MenuEntry(E::SaveMp3), [this] { SaveSelected(CutFormat::Mp3, false); });
    on(w.MenuEntry(E::SaveOgg), [this] { SaveSelected(CutFormat::Ogg, false); });
    on(w.MenuEntry(E::SaveWav), [this] { SaveSelected(CutFormat::Wav, false); });
    on(w.MenuEntry(E::SaveWma), [this] { SaveSelected(CutFormat::Wma, false); });
    on(w.MenuEntry(E::SaveAll), [this] { SaveAll(); });
    w.SetToolbarCommand(15, [this] { SaveSelected(output_.Current(), true); });
    w.SetAviExtraction([this](const QString& avi, const QString& out) { ExtractAvi(avi, out); });
    w.MenuEntry(E::SaveWma)->setVisible(output_.WmaSupport());
    // On the row of the part's name, so that the details' heading keeps its whole width.
    savePart_ = MakePictureButton(w.Window().centralWidget(), QStyle::SP_DialogSaveButton, QRect(9510 / 15, 5010 / 15, 16, 16));
    connect(savePart_, &QToolButton::clicked, this, [this] { SaveSelected(output_.Current(), true); });
}

void PartSaving::ApplyCaptions() { savePart_->setToolTip(Text(47)); }

bool PartSaving::ready() const { return w_.Ready(); }

// Why a part save or an extraction did not end well, in the user's language, then what it
// concerns (a path, a component's own message).
QString PartSaving::saveReason(const SaveResult& r) {
    // The text number follows the status: SavedWithoutYear gives kCutterSaveReasons itself, the
    // next status the text after it. The order of SaveStatus and that of the language texts must
    // therefore change together. Saved has no reason text.
    QString text = r.status == SaveStatus::Saved ? QString()
                                                 : Text(kCutterSaveReasons + int(r.status) - int(SaveStatus::SavedWithoutYear));
    if (!r.detail.empty()) text = Text(kCutterReasonDetail).arg(text, ReasonText(r.detail));
    return text;
}

// The untitled part's number in the proposed name: the place of its title record.
int PartSaving::recordNumber(int64_t start) const {
    // Counts from 1. With three records, a match on the second gives 2, and a start without a
    // record gives 4.
    const auto& titles = w_.Cuts().Titles();
    for (std::size_t i = 0; i < titles.size(); ++i)
        if (titles[i].StartSample == start) return int(i) + 1;
    return int(titles.size()) + 1;
}

void PartSaving::beginJob() { w_.BeginJob(); }

void PartSaving::endJob() { w_.EndJob(); }

void PartSaving::showProgress(const SaveProgress& p) {
    if (ProgressDialog* form = w_.JobProgress()) {
        // The bar never gets less than 0.001, while the text shows the rounded value: 0 gives
        // 0.001 and "0 %", 41.6 gives "42 %".
        form->SetPercent(std::max(0.001, p.percent));
        form->SetText(Text(84) + Q(p.path) + QStringLiteral(" : ") + QString::number(qRound(p.percent)) +
                          QStringLiteral(" %"));
    }
    // The save holds this thread, so without this call the window would neither repaint nor react
    // to a click until the end.
    QApplication::processEvents();
}

void PartSaving::finished(const SaveResult& r) {
    // Whatever else happened, a part that went under another name than its own is said, whether
    // the name was taken before the save or meanwhile.
    if (!r.freeNames.empty() || !r.takenNames.empty()) tell_(Information, FreeNamesText(r.freeNames, r.takenNames));
    // A cancelled save needs no message, since the user asked for it. A file saved without its
    // year is there, so it brings a warning and not the error below.
    if (r.status == SaveStatus::Cancelled || r.ok()) {
        if (r.status == SaveStatus::SavedWithoutYear) tell_(Warning, saveReason(r));
        return;
    }
    if (r.status == SaveStatus::NoDocument) return;
    tell_(Critical, Text(85) + QStringLiteral("\n") + saveReason(r));
}

// Called before each save, because the document and the settings may have changed since the last
// one.
void PartSaving::prepareSaver() {
    saver_.documentPath = w_.Document().CurrentFile();
    saver_.documentFiles = {w_.Document().CurrentFile(), w_.Document().TempWavFile()};
    saver_.SetSettings(settings(), &output_.Mp3Settings());
}

void PartSaving::SaveSelected(CutFormat format, bool tellNoPart) {
    if (!ready()) return;
    int64_t start = 0, length = 0;
    if (!w_.SelectedPart(start, length)) {
        if (tellNoPart) tell_(Information, Text(78));
        return;
    }
    // Playing stops before the dialog opens, so it stays stopped even when the user then cancels.
    stopPlaying_();
    const PartSpan part{start, length, w_.Cuts().TitleOf(start), recordNumber(start)};
    const QString name = Q(PartFileName(part, w_.Document().CurrentFile(), format));
    const QString ext = Q(CutFormatExtension(format));
    const QString folder = QFileInfo(Q(w_.Document().CurrentFile())).absolutePath();
    const QString title = Text(84) + name, proposed = folder + QLatin1Char('/') + name,
                  filter = Text(70) + QStringLiteral(" (*.") + ext + QLatin1Char(')');
    const QString path = dialogs_.saveFile ? dialogs_.saveFile(title, proposed, filter)
                                           : QFileDialog::getSaveFileName(&w_.Window(), title, proposed, filter);
    // An empty path means the dialog was cancelled. Leaving before beginJob keeps each begin
    // matched by an end.
    if (path.isEmpty()) return;
    prepareSaver();
    beginJob();
    const SaveResult r = saver_.SaveOne(format, part, path.toStdString(), w_.Tags());
    endJob();
    finished(r);
}

void PartSaving::SaveAll() {
    const CutPointTable& cuts = w_.Cuts();
    if (!ready() || cuts.Count() == 0) return;
    stopPlaying_();
    const QString folder =
        dialogs_.folder ? dialogs_.folder(Text(81)) : QFileDialog::getExistingDirectory(nullptr, Text(81));
    if (folder.isEmpty()) return;
    std::vector<PartSpan> parts;
    // Runs one past the last ordinary part, because n cut points make n + 1 parts and the last is
    // called -1. Two cut points give parts 0, 1 and -1, numbered 1, 2 and 3 for their names.
    for (int k = 0; k <= cuts.Count(); ++k) {
        const int part = k == cuts.Count() ? -1 : k;
        const int64_t start = cuts.PartStart(part);
        parts.push_back({start, cuts.PartEnd(part, w_.Document().TotalSamples()) - start, cuts.TitleOf(start), k + 1});
    }
    prepareSaver();
    beginJob();
    SaveResult r = saver_.SaveAll(output_.Current(), parts, folder.toStdString(), w_.Tags());
    endJob();
    // Every part is in the folder just chosen: its names alone are told, one short line a part.
    for (auto* names : {&r.freeNames, &r.takenNames})
        for (auto& [own, written] : *names) {
            // Changes the result in place, so finished builds its message from the short names.
            own = std::filesystem::path(own).filename().string();
            written = std::filesystem::path(written).filename().string();
        }
    finished(r);
}

void PartSaving::ExtractAvi(const QString& avi, const QString& out) {
    beginJob();
    if (ProgressDialog* form = w_.JobProgress()) form->SetText(Text(82) + QStringLiteral(" : 0 %"));
    QApplication::processEvents();
    audio::AudioFileReader input;
    // Set before OpenRead, so that it applies to the opening itself.
    input.WMASupport(output_.WmaSupport());
    // A file that opens but holds no sound counts as a failure too; its error text may then be
    // empty, and the message goes without a reason.
    if (!input.OpenRead(avi.toStdString()) || input.Length() <= 0) {
        const std::string why = input.ErrorText();
        endJob();
        tell_(Critical, Text(83) + (why.empty() ? QString() : QStringLiteral("\n") + ReasonText(why)));
        return;
    }
    // Brings the output format back to the stored one before sink_ writes with it.
    output_.Reload();
    auto source = ReaderSource(input);
    const SaveResult r = ExtractSound(*source, avi.toStdString(), out.toStdString(), *sink_, w_.KeepRunning(),
                                      [this](const SaveProgress& p) {
                                          if (ProgressDialog* form = w_.JobProgress()) {
                                              form->SetPercent(std::max(0.001, p.percent));
                                              form->SetText(Text(82) + QStringLiteral(" : ") +
                                                                QString::number(qRound(p.percent)) + QStringLiteral(" %"));
                                          }
                                          QApplication::processEvents();
                                      });
    // The source reads through input, so input is closed only once the extraction has returned.
    input.Close();
    endJob();
    if (!r.ok() && r.status != SaveStatus::Cancelled)
        tell_(Critical, Text(83) + QStringLiteral("\n") + saveReason(r));
}

}  // namespace pl::cutter
