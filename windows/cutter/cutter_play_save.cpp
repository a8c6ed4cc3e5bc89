#include "windows/cutter/cutter_play_save.h"

#include "windows/cutter/about_box.h"

#include "windows/cutter/caption_fit.h"
#include "engine/cutter/cutter_language.h"
#include "windows/cutter/cutter_window.h"
#include "windows/cutter/output_format_choice.h"
#include "windows/cutter/progress_dialog.h"
#include "windows/cutter/tag_panel.h"
#include "windows/cutter/cutter_transport.h"
#include "engine/cutter/part_saver.h"
#include "engine/cutter/sound_extract.h"
#include "platform/audio/audio_file_reader.h"
#include "engine/shell/settings_location.h"

#include <QAction>
#include <QApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QMenuBar>
#include <QMessageBox>
#include <QStyle>
#include <QToolButton>

namespace pl::cutter {

namespace {

QString Q(const std::string& s) { return QString::fromStdString(s); }

}  // namespace

class PlayAndSave : public QObject {
public:
    PlayAndSave(CutterSelect& w, PlayAndSaveDialogs dialogs)
        : QObject(&w), w_(w), dialogs_(std::move(dialogs)), source_(ReaderSource(w.Document.Reader())),
          output_({{w.SelecWav, w.SelecMP3, w.selecOgg, w.SelecWma}, w.SelecFormatConfig, w.PicOutput, w.StatusPanel2, &w},
                  [this](const QString& text) { warn(text); }, nullptr),
          sink_(WriterSink(output_.FileWriter())), tags_(FileTagWriter()),
          saver_(*source_, output_.Format(), *sink_, *tags_, w.KeepRunning) {
        saver_.SetSettings(settings(), &output_.Mp3Settings());
        saver_.restoreFormat = [this] { output_.Reload(); };
        saver_.progress = [this](const SaveProgress& p) { showProgress(p); };

        connectAction(w.Saveselec, [this] { saveSelected(output_.Current(), true); });
        connectAction(w.SavePartMP3, [this] { saveSelected(CutFormat::Mp3, false); });
        connectAction(w.SavePartOgg, [this] { saveSelected(CutFormat::Ogg, false); });
        connectAction(w.SavePartWav, [this] { saveSelected(CutFormat::Wav, false); });
        connectAction(w.SavePartWMA, [this] { saveSelected(CutFormat::Wma, false); });
        connectAction(w.SaveAllParts, [this] { saveAll(); });

        w.SetToolbarCommand(15, [this] { saveSelected(output_.Current(), true); });
        w.ExtractAviAudio = [this](const QString& avi, const QString& out) { extractAvi(avi, out); };
        connectAction(w.about, [this] {
            AboutBox box(&w_);
            box.exec();
        });

        w.SavePartWMA->setVisible(output_.WmaSupport());
        // On the row of the part's name, so that the details' heading keeps its whole width.
        savePart_ = MakePictureButton(w.centralWidget(), QStyle::SP_DialogSaveButton, QRect(9510 / 15, 5010 / 15, 16, 16));
        connect(savePart_, &QToolButton::clicked, this, [this] { saveSelected(output_.Current(), true); });
        transport_ = std::make_unique<CutTransport>(w, *source_, [this](int icon, const QString& text) { tell(icon, text); });
        // A language switch gives the transport, the format line and the names their new texts.
        QObject::connect(&w, &CutterSelect::CaptionsApplied, this, [this] { applyCaptions(); });
        applyCaptions();
    }

private:
    void connectAction(QAction* a, std::function<void()> f) {
        connect(a, &QAction::triggered, this, [f = std::move(f)] { f(); });
    }
    void applyCaptions() {
        savePart_->setToolTip(Text(47));
        transport_->ApplyCaptions();
        output_.Show();
        NamePictureButtons(w_.centralWidget());
    }

    // Why a part save or an extraction did not end well, in the user's language, then what it
    // concerns (a path, a component's own message).
    static QString saveReason(const SaveResult& r) {
        QString text = r.status == SaveStatus::Saved ? QString()
                                                     : Text(kCutterSaveReasons + int(r.status) - int(SaveStatus::SavedWithoutYear));
        if (!r.detail.empty()) text = Text(kCutterReasonDetail).arg(text, Q(r.detail));
        return text;
    }
    static settings::SettingsFile settings() { return settings::SettingsFile(SettingsPath); }
    bool ready() const { return w_.FileOpen && !w_.Loading; }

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
    void warn(const QString& text) { tell(Warning, text); }

    // The untitled part's number in the proposed name: the place of its title record.
    int recordNumber(int64_t start) const {
        const auto& titles = w_.Cuts.Titles();
        for (std::size_t i = 0; i < titles.size(); ++i)
            if (titles[i].StartSample == start) return int(i) + 1;
        return int(titles.size()) + 1;
    }
    void beginJob() {
        w_.centralWidget()->setEnabled(false);
        w_.menuBar()->setEnabled(false);
        if (!w_.Form2) {
            w_.Form2 = new ProgressDialog(w_.KeepRunning, &w_);
            w_.Form2->setAttribute(Qt::WA_DeleteOnClose, false);
        }
        w_.Form2->SetPercent(0.001);
        w_.Form2->show();
    }
    void endJob() {
        w_.StatusPanel1->clear();
        w_.centralWidget()->setEnabled(true);
        w_.menuBar()->setEnabled(true);
        if (w_.Form2) {
            w_.Form2->SetPercent(0.001);
            w_.Form2->hide();
            w_.Form2->deleteLater();
            w_.Form2 = nullptr;
        }
    }
    void showProgress(const SaveProgress& p) {
        if (w_.Form2) {
            w_.Form2->SetPercent(std::max(0.001, p.percent));
            w_.Form2->SetText(Text(84) + Q(p.path) + QStringLiteral(" : ") + QString::number(qRound(p.percent)) +
                              QStringLiteral(" %"));
        }
        QApplication::processEvents();
    }
    void finished(const SaveResult& r) {
        if (r.status == SaveStatus::Cancelled || r.ok()) {
            if (r.status == SaveStatus::SavedWithoutYear) warn(saveReason(r));
            return;
        }
        if (r.status == SaveStatus::NoDocument) return;
        tell(Critical, Text(85) + QStringLiteral("\n") + saveReason(r));
    }
    void prepareSaver() {
        saver_.documentPath = w_.Document.CurrentFile();
        saver_.documentFiles = {w_.Document.CurrentFile(), w_.Document.TempWavFile()};
        saver_.SetSettings(settings(), &output_.Mp3Settings());
    }
    void saveSelected(CutFormat format, bool tellNoPart) {
        if (!ready()) return;
        int64_t start = 0, length = 0;
        if (!w_.selectedPartBounds(start, length)) {
            if (tellNoPart) tell(Information, Text(78));
            return;
        }
        transport_->Stop();
        const PartSpan part{start, length, w_.Cuts.TitleOf(start), recordNumber(start)};
        const QString name = Q(PartFileName(part, w_.Document.CurrentFile(), format));
        const QString ext = Q(CutFormatExtension(format));
        const QString folder = QFileInfo(Q(w_.Document.CurrentFile())).absolutePath();
        const QString title = Text(84) + name, proposed = folder + QLatin1Char('/') + name,
                      filter = Text(70) + QStringLiteral(" (*.") + ext + QLatin1Char(')');
        const QString path = dialogs_.saveFile ? dialogs_.saveFile(title, proposed, filter)
                                               : QFileDialog::getSaveFileName(&w_, title, proposed, filter);
        if (path.isEmpty()) return;
        prepareSaver();
        beginJob();
        const SaveResult r = saver_.SaveOne(format, part, path.toStdString(), w_.PicTag->Fields());
        endJob();
        finished(r);
    }
    void saveAll() {
        if (!ready() || w_.Cuts.Count() == 0) return;
        transport_->Stop();
        const QString folder =
            dialogs_.folder ? dialogs_.folder(Text(81)) : QFileDialog::getExistingDirectory(nullptr, Text(81));
        if (folder.isEmpty()) return;
        std::vector<PartSpan> parts;
        for (int k = 0; k <= w_.Cuts.Count(); ++k) {
            const int part = k == w_.Cuts.Count() ? -1 : k;
            const int64_t start = w_.Cuts.PartStart(part);
            parts.push_back({start, w_.Cuts.PartEnd(part, w_.Document.TotalSamples()) - start, w_.Cuts.TitleOf(start), k + 1});
        }
        prepareSaver();
        beginJob();
        const SaveResult r = saver_.SaveAll(output_.Current(), parts, folder.toStdString(), w_.PicTag->Fields());
        endJob();
        finished(r);
    }

    // The sound of a video file into a new file in the stored output format; the document,
    // the player and the cut points are left alone.
    void extractAvi(const QString& avi, const QString& out) {
        beginJob();
        if (w_.Form2) w_.Form2->SetText(Text(82) + QStringLiteral(" : 0 %"));
        QApplication::processEvents();
        audio::AudioFileReader input;
        input.WMASupport(output_.WmaSupport());
        if (!input.OpenRead(avi.toStdString()) || input.Length() <= 0) {
            const std::string why = input.ErrorText();
            endJob();
            tell(Critical, Text(83) + (why.empty() ? QString() : QStringLiteral("\n") + Q(why)));
            return;
        }
        output_.Reload();
        auto source = ReaderSource(input);
        const SaveResult r = ExtractSound(*source, avi.toStdString(), out.toStdString(), *sink_, w_.KeepRunning,
                                          [this](const SaveProgress& p) {
                                              if (w_.Form2) {
                                                  w_.Form2->SetPercent(std::max(0.001, p.percent));
                                                  w_.Form2->SetText(Text(82) + QStringLiteral(" : ") +
                                                                    QString::number(qRound(p.percent)) + QStringLiteral(" %"));
                                              }
                                              QApplication::processEvents();
                                          });
        input.Close();
        endJob();
        if (!r.ok() && r.status != SaveStatus::Cancelled)
            tell(Critical, Text(83) + QStringLiteral("\n") + saveReason(r));
    }

    CutterSelect& w_;
    PlayAndSaveDialogs dialogs_;
    std::unique_ptr<PartSource> source_;
    OutputFormatChoice output_;
    std::unique_ptr<PartSink> sink_;
    std::unique_ptr<PartTagWriter> tags_;
    PartSaver saver_;
    QToolButton* savePart_ = nullptr;
    std::unique_ptr<CutTransport> transport_;
};

void AttachPlayAndSave(CutterSelect& window, PlayAndSaveDialogs dialogs) { new PlayAndSave(window, std::move(dialogs)); }

}  // namespace pl::cutter
