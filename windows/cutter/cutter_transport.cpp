#include "windows/cutter/cutter_transport.h"

#include "engine/cutter/cutter_language.h"
#include "engine/cutter/time_text.h"
#include "platform/sound/audio_player.h"
#include "platform/sound/audio_record.h"
#include "windows/cutter/cutter_play_save.h"
#include "windows/cutter/volume_bar.h"
#include "windows/cutter/window_helpers.h"

#include <QAction>
#include <QApplication>
#include <QFrame>
#include <QLabel>
#include <QMainWindow>
#include <QMouseEvent>
#include <QToolButton>

namespace pl::cutter {

namespace {

// Twips to pixels by plain division, the arithmetic placeKnob moves the volume knob by; kept
// apart from the shared Twips.
QRect TransportTwips(int x, int y, int w, int h) { return QRect(x / 15, y / 15, w / 15, h / 15); }
enum { Information = 1, Warning = 2 };

}  // namespace

QToolButton* MakePictureButton(QWidget* parent, QStyle::StandardPixmap icon, const QRect& pixels) {
    auto* b = new QToolButton(parent);
    b->setIcon(QApplication::style()->standardIcon(icon));
    b->setAutoRaise(true);
    b->setGeometry(pixels);
    b->show();
    return b;
}

CutTransport::CutTransport(CutterSide& w, PartSource& source, std::function<void(int, const QString&)> tell)
    : w_(w), tell_(std::move(tell)), player_(sound::createAudioPlayer()), playback_(*player_, source) {
    playback_.onTimeText = [this](const std::string& t) { w_.ShowCursorTime(Q(t)); };
    playback_.onCursor = [this](int64_t sample) { w_.ShowPlayingAt(sample); };
    playback_.onEnd = [this] { cursorToStart(); };
    // The server's count of a stop puts the cursor (and the next play) on the exact sample,
    // unless the cursor was moved meanwhile.
    playback_.onCounted = [this](int64_t estimate, int64_t exact) {
        if (!ready() || !stoppedAt_ || stoppedAt_->sample != estimate || stoppedAt_->cursor != w_.CursorSample()) return;
        if (!playback_.CursorDragging()) w_.ShowPlayingAt(exact);
        stoppedAt_ = StoppedPlace{w_.CursorSample(), exact};
    };
    // A start the server refused (or never made) is told as a failed play.
    playback_.onLost = [this](const std::string& why) {
        w_.PlayingStopped();
        if (why == sound::kNoSoundOutput || why == sound::kPlayRefused || why == sound::kOutputFormatRefused ||
            why == sound::kServerNoAnswer)
            tell_(Warning, Text(75) + QStringLiteral("\n") + SoundReason(why));
        else
            tell_(Warning, Text(kTextSoundOutputGone));
    };

    const auto on = [this](QAction* a, std::function<void()> f) {
        connect(a, &QAction::triggered, this, [f = std::move(f)] { f(); });
    };
    using E = CutterSide::Entry;
    on(w.MenuEntry(E::Play), [this] { w_.ToolbarCommand(10); });
    on(w.MenuEntry(E::Pause), [this] { w_.ToolbarCommand(11); });
    on(w.MenuEntry(E::Stop), [this] { w_.ToolbarCommand(12); });
    on(w.MenuEntry(E::Rewind), [this] { Jump(-1); });
    on(w.MenuEntry(E::Forward), [this] { Jump(1); });
    on(w.MenuEntry(E::PlayPart), [this] { PlaySelectedPart(); });
    w.SetToolbarCommand(10, [this] { PlayFromCursor(); });
    w.SetToolbarCommand(11, [this] { Stop(); });
    w.SetToolbarCommand(12, [this] { StopAndRewind(); });
    w.SetToolbarCommand(14, [this] { PlaySelectedPart(); });
    w.SetPlayingHooks(
        [this](double x) {
            if (playback_.Playing()) playback_.SeekWhilePlaying(w_.SampleAtX(x));
        },
        [this](bool held) { playback_.SetCursorDragging(held); },
        [this] {
            Stop();
            stoppedAt_.reset();
        });

    player_->setVolume(65535);  // full until the knob is first used
    build();
    ApplyCaptions();
    // Said once the server's answer (or its silence) is known, and taken back when it answers.
    player_->setDevicesChanged([this] { checkPlayback(); });
    checkPlayback();
}

CutTransport::~CutTransport() {
    player_->setDevicesChanged(nullptr);
    player_->setEvents({});
    player_->Stop();
}

bool CutTransport::eventFilter(QObject* watched, QEvent* event) {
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

void CutTransport::placeKnob() { knob_->move(volume_.Left() / 15, 0); }

// Play part and stop beside the part's save button, the volume bar with its knob and the mute
// button beside the time line.
void CutTransport::build() {
    QWidget* central = w_.Window().centralWidget();
    w_.EndFormatTextAt(8220 / 15);  // the format text stops before the volume bar
    // On the row of the part's name, so that the details' heading keeps its whole width.
    playPart_ = MakePictureButton(central, QStyle::SP_MediaPlay, TransportTwips(9855, 5010, 240, 240));
    stopButton_ = MakePictureButton(central, QStyle::SP_MediaStop, TransportTwips(10200, 5010, 240, 240));
    connect(playPart_, &QToolButton::clicked, this, [this] { PlaySelectedPart(); });
    connect(stopButton_, &QToolButton::clicked, this, [this] {
        if (ready()) Stop();
    });
    bar_ = new VolumeBar(volume_, [this] {
        placeKnob();
        if (!muted_) player_->setVolume(volume_.Volume());
    }, central);
    bar_->setGeometry(TransportTwips(8280, 4105, 2000, 255));
    bar_->setFrameShape(QFrame::Panel);
    bar_->setFrameShadow(QFrame::Sunken);
    bar_->installEventFilter(this);
    bar_->show();
    knob_ = new QFrame(bar_);
    knob_->setGeometry(TransportTwips(volume_.Left(), 0, VolumeKnob::kKnobWidth, 240));
    knob_->setFrameShape(QFrame::Panel);
    knob_->setFrameShadow(QFrame::Raised);
    knob_->setAutoFillBackground(true);
    knob_->setCursor(Qt::PointingHandCursor);
    knob_->setMouseTracking(true);
    knob_->installEventFilter(this);
    knob_->show();
    mute_ = MakePictureButton(central, QStyle::SP_MediaVolume, TransportTwips(10320, 4195, 195, 165));
    mute_->setIconSize(QSize(11, 11));
    connect(mute_, &QToolButton::clicked, this, [this] {
        muted_ = !muted_;
        mute_->setIcon(QApplication::style()->standardIcon(muted_ ? QStyle::SP_MediaVolumeMuted : QStyle::SP_MediaVolume));
        player_->setVolume(muted_ ? 0 : volume_.Volume());
    });
}

void CutTransport::ApplyCaptions() {
    playPart_->setToolTip(w_.MenuEntry(CutterSide::Entry::PlayPart)->text());
    stopButton_->setToolTip(w_.MenuEntry(CutterSide::Entry::Stop)->text());
    // Not read like the toolbar's Stop: this one stops the part played beside it. The caption
    // is not drawn (the button shows its picture); it keeps the naming by tips off the name.
    const QString name =
        Text(kCutterReasonDetail).arg(w_.MenuEntry(CutterSide::Entry::Stop)->text().remove(QLatin1Char('&')), Text(16));
    stopButton_->setText(name);
    stopButton_->setAccessibleName(name);
    mute_->setToolTip(Text(120));
    bar_->setAccessibleName(Text(115));
    // The status line said it in the language before: it says it again.
    if (!shownProblem_.isEmpty() && w_.StatusText() == shownProblem_) showPlaybackProblem();
}

void CutTransport::checkPlayback() {
    const pl::Result playback = sound::playbackSeen();
    if (!playback.ok()) {
        if (!playbackProblem_.empty()) return;
        playbackProblem_ = playback.text();
        showPlaybackProblem();
        return;
    }
    if (playbackProblem_.empty()) return;
    playbackProblem_.clear();
    if (w_.StatusText() == shownProblem_) w_.SetStatusText(QString());
    shownProblem_.clear();
}

void CutTransport::showPlaybackProblem() {
    shownProblem_ = Text(kCutterPlaybackUnavailable).arg(SoundReason(playbackProblem_));
    w_.SetStatusText(shownProblem_);
}

bool CutTransport::ready() const { return w_.Ready(); }

void CutTransport::cursorToStart() { w_.CursorToStart(); }

void CutTransport::Stop() {
    if (!playback_.Playing()) return;
    playback_.Stop();
    stoppedAt_ = StoppedPlace{w_.CursorSample(), playback_.StoppedAt()};
    w_.PlayingStopped();
}

void CutTransport::StopAndRewind() {
    Stop();
    cursorToStart();
}

void CutTransport::report(PlayStatus s) {
    if (s == PlayStatus::PlayerFailed) tell_(Warning, Text(75) + QStringLiteral("\n") + SoundReason(playback_.LastError()));
}

void CutTransport::PlayFromCursor() {
    if (!ready()) return;
    // The cursor's place is coarser than a sample on a long document: a play from where a stop
    // left it goes on from that very sample, so a pause and a resume hear every sample once.
    const int64_t cursor = w_.CursorSample();
    const int64_t from = stoppedAt_ && stoppedAt_->cursor == cursor ? stoppedAt_->sample : cursor;
    stoppedAt_.reset();
    report(playback_.PlayFromCursor(from));
}

void CutTransport::PlaySelectedPart() {
    if (!ready()) return;
    int64_t start = 0, length = 0;
    if (!w_.SelectedPart(start, length)) {
        tell_(Information, Text(78));
        return;
    }
    report(playback_.PlayPart(start, length));
}

void CutTransport::Jump(int direction) {
    if (!ready()) return;
    if (!playback_.Feeding()) playback_.DocumentOpened();
    const double cursor = double(w_.CursorSample());
    const double moved = playback_.Jump(direction, cursor, w_.Document().TotalSamples());
    if (!playback_.Feeding()) w_.PlaceCursorAt(moved);
    w_.ShowCursorTime(Q(SampleToTimeText(w_.CursorSample(), w_.Document().FileSampleRate())));
}

}  // namespace pl::cutter
