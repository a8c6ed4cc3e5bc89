#include "windows/cutter/cutter_play_save.h"

#include "windows/cutter/about_box.h"

#include "windows/cutter/caption_fit.h"
#include "engine/cutter/cutter_language.h"
#include "windows/cutter/cutter_window.h"
#include "windows/cutter/output_format_choice.h"
#include "windows/cutter/progress_dialog.h"
#include "windows/cutter/tag_panel.h"
#include "windows/cutter/volume_bar.h"
#include "engine/cutter/part_saver.h"
#include "engine/cutter/playback.h"
#include "engine/cutter/sound_extract.h"
#include "platform/audio/audio_file_reader.h"
#include "platform/audio/audio_file_writer.h"
#include "platform/sound/audio_player.h"
#include "engine/cutter/time_text.h"
#include "engine/shell/settings_location.h"
#include "engine/shell/dialog_host.h"
#include "windows/shell/dialogs/settings_dialogs.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QFrame>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QMessageBox>
#include <QMouseEvent>
#include <QStyle>
#include <QToolButton>

namespace pl::cutter {

namespace {

QString Q(const std::string& s) { return QString::fromStdString(s); }

}  // namespace

class PlayAndSave : public QObject {
public:
    PlayAndSave(CutterSelect& w, PlayAndSaveDialogs dialogs)
        : QObject(&w), w_(w), dialogs_(std::move(dialogs)), source_(ReaderSource(w.Document.Reader())), player_(sound::createAudioPlayer()),
          playback_(*player_, *source_),
          output_({{w.SelecWav, w.SelecMP3, w.selecOgg, w.SelecWma}, w.SelecFormatConfig, w.PicOutput, w.StatusPanel2, &w},
                  [this](const QString& text) { warn(text); }, nullptr),
          sink_(WriterSink(output_.FileWriter())), tags_(FileTagWriter()),
          saver_(*source_, output_.Format(), *sink_, *tags_, w.KeepRunning) {
        playback_.onTimeText = [this](const std::string& t) { w_.Label2->setText(Q(t)); };
        playback_.onCursor = [this](int64_t sample) {
            const double x = CutPointTable::XOfSample(sample, w_.Geometry.Width(), w_.Document.TotalSamples());
            w_.Geometry.SetCursorX(x);
            // Its copy on the overlay goes along, seen only inside the overlay.
            w_.Scene.cursorCopyX = x;
            w_.Scene.cursorCopyVisible = w_.Geometry.OverlayHolds(x);
            w_.Picture1->update();
        };
        playback_.onEnd = [this] { cursorToStart(); };
        playback_.onLost = [this](const std::string&) {
            if (!w_.PartSelected) w_.HideSelectionOverlay();
            warn(Text(kTextSoundOutputGone));
        };
        saver_.SetSettings(settings(), &output_.Mp3Settings());
        saver_.restoreFormat = [this] { output_.Reload(); };
        saver_.progress = [this](const SaveProgress& p) { showProgress(p); };

        connectAction(w.PlayPiste, [this] { w_.ToolbarCommand(10); });
        connectAction(w.EnPause, [this] { w_.ToolbarCommand(11); });
        connectAction(w.Stoplecture, [this] { w_.ToolbarCommand(12); });
        connectAction(w.Rew1Sec, [this] { jump(-1); });
        connectAction(w.Fwd1Sec, [this] { jump(1); });
        connectAction(w.PlaythisPart, [this] { playSelectedPart(); });
        connectAction(w.Saveselec, [this] { saveSelected(output_.Current(), true); });
        connectAction(w.SavePartMP3, [this] { saveSelected(CutFormat::Mp3, false); });
        connectAction(w.SavePartOgg, [this] { saveSelected(CutFormat::Ogg, false); });
        connectAction(w.SavePartWav, [this] { saveSelected(CutFormat::Wav, false); });
        connectAction(w.SavePartWMA, [this] { saveSelected(CutFormat::Wma, false); });
        connectAction(w.SaveAllParts, [this] { saveAll(); });

        w.SetToolbarCommand(10, [this] { playFromCursor(); });
        w.SetToolbarCommand(11, [this] { stop(); });
        w.SetToolbarCommand(12, [this] {
            stop();
            cursorToStart();
        });
        w.SetToolbarCommand(14, [this] { playSelectedPart(); });
        w.SetToolbarCommand(15, [this] { saveSelected(output_.Current(), true); });
        w.CursorMoved = [this](double x) {
            if (playback_.Playing()) playback_.SeekWhilePlaying(sampleAt(x));
        };
        w.CursorDragChanged = [this](bool held) { playback_.SetCursorDragging(held); };
        w.BeforeDocumentChange = [this] { stop(); };
        w.ExtractAviAudio = [this](const QString& avi, const QString& out) { extractAvi(avi, out); };
        connectAction(w.about, [this] {
            AboutBox box(&w_);
            box.exec();
        });

        w.SavePartWMA->setVisible(output_.WmaSupport());
        player_->setVolume(65535);  // full until the knob is first used
        buildTransport();
        // A language switch gives the transport, the format line and the names their new texts.
        QObject::connect(&w, &CutterSelect::CaptionsApplied, this, [this] { applyCaptions(); });
        applyCaptions();
        if (const pl::Result playback = sound::playbackAvailable(); !playback.ok()) {
            playbackProblem_ = playback.text();
            showPlaybackProblem();
        }
    }

    // The window's members are gone by the time its children are deleted: nothing of the
    // player may call back into it from here on.
    ~PlayAndSave() override {
        player_->setEvents({});
        player_->Stop();
    }

protected:
    // The volume knob and its bar: drag, click on the bar.
    bool eventFilter(QObject* watched, QEvent* event) override {
        const auto* m = dynamic_cast<QMouseEvent*>(event);
        if (!m) return false;
        const int x = int(m->position().x()) * 15;  // twips
        if (watched == knob_) {
            if (event->type() == QEvent::MouseButtonPress) {
                volumeDragging_ = true;
                dragStartX_ = x;
                return true;
            }
            if (event->type() == QEvent::MouseMove) {
                if (!volumeDragging_) {
                    volume_.Hover();
                    return false;
                }
                volume_.Drag(x - dragStartX_);
                placeKnob();
                return true;
            }
            if (event->type() == QEvent::MouseButtonRelease) {
                volumeDragging_ = false;
                player_->setVolume(volume_.Volume());
                bar_->TellValue();
                return true;
            }
        } else if (watched == bar_ && event->type() == QEvent::MouseButtonRelease) {
            volume_.ClickAt(x);
            placeKnob();
            player_->setVolume(volume_.Volume());
            bar_->TellValue();
            return true;
        }
        return false;
    }

private:
    static QRect twips(int x, int y, int w, int h) { return QRect(x / 15, y / 15, w / 15, h / 15); }
    void placeKnob() { knob_->move(volume_.Left() / 15, 0); }
    // Play part, stop, the volume bar with its knob and the mute button beside the time line.
    void buildTransport() {
        QWidget* central = w_.centralWidget();
        w_.Label4->resize(8220 / 15 - w_.Label4->x(), w_.Label4->height());  // the format text stops before the volume bar
        QStyle* style = QApplication::style();
        auto button = [&](QStyle::StandardPixmap icon, const QRect& r, const QString& tip) {
            auto* b = new QToolButton(central);
            b->setIcon(style->standardIcon(icon));
            b->setAutoRaise(true);
            b->setGeometry(r);
            b->setToolTip(tip);
            b->show();
            return b;
        };
        // On the row of the part's name, so that the details' heading keeps its whole width.
        savePart_ = button(QStyle::SP_DialogSaveButton, twips(9510, 5010, 240, 240), QString());
        playPart_ = button(QStyle::SP_MediaPlay, twips(9855, 5010, 240, 240), QString());
        stopButton_ = button(QStyle::SP_MediaStop, twips(10200, 5010, 240, 240), QString());
        connect(savePart_, &QToolButton::clicked, this, [this] { saveSelected(output_.Current(), true); });
        connect(playPart_, &QToolButton::clicked, this, [this] { playSelectedPart(); });
        connect(stopButton_, &QToolButton::clicked, this, [this] {
            if (ready()) stop();
        });
        bar_ = new VolumeBar(volume_, [this] {
            placeKnob();
            if (!muted_) player_->setVolume(volume_.Volume());
        }, central);
        bar_->setGeometry(twips(8280, 4105, 2000, 255));
        bar_->setFrameShape(QFrame::Panel);
        bar_->setFrameShadow(QFrame::Sunken);
        bar_->installEventFilter(this);
        bar_->show();
        knob_ = new QFrame(bar_);
        knob_->setGeometry(twips(volume_.Left(), 0, VolumeKnob::kKnobWidth, 240));
        knob_->setFrameShape(QFrame::Panel);
        knob_->setFrameShadow(QFrame::Raised);
        knob_->setAutoFillBackground(true);
        knob_->setCursor(Qt::PointingHandCursor);
        knob_->setMouseTracking(true);
        knob_->installEventFilter(this);
        knob_->show();
        mute_ = button(QStyle::SP_MediaVolume, twips(10320, 4195, 195, 165), QString());
        mute_->setIconSize(QSize(11, 11));
        connect(mute_, &QToolButton::clicked, this, [this] {
            muted_ = !muted_;
            mute_->setIcon(QApplication::style()->standardIcon(muted_ ? QStyle::SP_MediaVolumeMuted : QStyle::SP_MediaVolume));
            player_->setVolume(muted_ ? 0 : volume_.Volume());
        });
    }

    void connectAction(QAction* a, std::function<void()> f) {
        connect(a, &QAction::triggered, this, [f = std::move(f)] { f(); });
    }
    void applyCaptions() {
        savePart_->setToolTip(Text(47));
        playPart_->setToolTip(w_.PlaythisPart->text());
        stopButton_->setToolTip(w_.Stoplecture->text());
        mute_->setToolTip(Text(120));
        bar_->setAccessibleName(Text(115));
        output_.Show();
        NamePictureButtons(w_.centralWidget());
        // The status line said it in the language before: it says it again.
        if (!shownProblem_.isEmpty() && w_.StatusPanel1->text() == shownProblem_) showPlaybackProblem();
    }

    // Why playback cannot start, in the user's language; a sound component's own words follow
    // as they are.
    static QString soundReason(const std::string& why) {
        return why == sound::kNoSoundOutput ? Text(kCutterNoSoundOutput) : Q(why);
    }
    void showPlaybackProblem() {
        shownProblem_ = Text(kCutterPlaybackUnavailable).arg(soundReason(playbackProblem_));
        w_.StatusPanel1->setText(shownProblem_);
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
    int64_t sampleAt(double x) const { return CutPointTable::SampleAtX(x, w_.Geometry.Width(), w_.Document.TotalSamples()); }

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

    void cursorToStart() {
        w_.Geometry.SetCursorX(0);
        w_.Label2->setText(QStringLiteral("00:00.00"));
        w_.Picture1->update();
    }
    void stop() {
        if (!playback_.Playing()) return;
        playback_.Stop();
        if (!w_.PartSelected) w_.HideSelectionOverlay();
    }
    void report(PlayStatus s) {
        if (s == PlayStatus::PlayerFailed) warn(Text(75) + QStringLiteral("\n") + soundReason(playback_.LastError()));
    }
    void playFromCursor() {
        if (!ready()) return;
        report(playback_.PlayFromCursor(sampleAt(w_.Geometry.CursorX())));
    }
    bool selectedBounds(int64_t& start, int64_t& length) const {
        start = w_.Cuts.PartStart(w_.SelectedPart);
        length = w_.Cuts.PartEnd(w_.SelectedPart, w_.Document.TotalSamples()) - start;
        return w_.PartSelected && w_.Cuts.Count() > 0;
    }
    void playSelectedPart() {
        if (!ready()) return;
        int64_t start = 0, length = 0;
        if (!selectedBounds(start, length)) {
            tell(Information, Text(78));
            return;
        }
        report(playback_.PlayPart(start, length));
    }
    void jump(int direction) {
        if (!ready()) return;
        if (!playback_.Feeding()) playback_.DocumentOpened();
        const double cursor = double(sampleAt(w_.Geometry.CursorX()));
        const double moved = playback_.Jump(direction, cursor, w_.Document.TotalSamples());
        if (!playback_.Feeding()) {
            w_.Geometry.SetCursorX(moved * w_.Geometry.Width() / double(w_.Document.TotalSamples()));
            w_.Scene.cursorCopyX = w_.Geometry.CursorX();  // the copy moves; whether it shows does not change
            w_.Picture1->update();
        }
        w_.Label2->setText(Q(SampleToTimeText(sampleAt(w_.Geometry.CursorX()), w_.Document.FileSampleRate())));
    }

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
        if (!selectedBounds(start, length)) {
            if (tellNoPart) tell(Information, Text(78));
            return;
        }
        stop();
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
        stop();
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
    std::unique_ptr<sound::AudioPlayer> player_;
    CutPlayback playback_;
    OutputFormatChoice output_;
    std::unique_ptr<PartSink> sink_;
    std::unique_ptr<PartTagWriter> tags_;
    PartSaver saver_;
    VolumeKnob volume_;
    VolumeBar* bar_ = nullptr;
    QFrame* knob_ = nullptr;
    QToolButton* mute_ = nullptr;
    QToolButton* savePart_ = nullptr;
    QToolButton* playPart_ = nullptr;
    QToolButton* stopButton_ = nullptr;
    bool volumeDragging_ = false, muted_ = false;
    int dragStartX_ = 0;
    std::string playbackProblem_;  // why playback is unavailable, as the sound layer says it
    QString shownProblem_;         // the status line's text for it
};

void AttachPlayAndSave(CutterSelect& window, PlayAndSaveDialogs dialogs) { new PlayAndSave(window, std::move(dialogs)); }

}  // namespace pl::cutter
