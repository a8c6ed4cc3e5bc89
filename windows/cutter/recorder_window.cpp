#include "windows/cutter/recorder_window.h"

#include "windows/shell/widgets/accessible_combo.h"

#include "windows/cutter/caption_fit.h"
#include "engine/cutter/cutter_language.h"
#include "windows/cutter/cutter_window.h"
#include "windows/cutter/window_helpers.h"
#include "platform/text/rounding.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>
#include <QSlider>
#include <QTabWidget>
#include <QToolButton>
#include <QPointer>

#include <algorithm>
#include <cstdlib>
#include <unistd.h>

namespace pl::cutter {

// ---- level display --------------------------------------------------------------------------

void LevelMeter::ShowData(const std::vector<int16_t>& data) {
    left = right = 0;
    for (size_t i = 0; i < data.size(); ++i) {
        const int a = std::min(32767, std::abs(int(data[i])));
        (i % 2 == 0 ? left : right) = std::max(i % 2 == 0 ? left : right, a);
    }
    update();
}

void LevelMeter::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), Qt::black);
    const int h = height() / 2 - 3;
    int y = 2;
    for (const int level : {left, right}) {
        const int w = int(int64_t(width() - 4) * level / 32767);
        p.fillRect(2, y, w, h, level > 29000 ? QColor(220, 40, 30) : QColor(40, 200, 60));
        y += h + 2;
    }
}

// ---- window ---------------------------------------------------------------------------------

Tollick::Tollick(QWidget* owner, RecordingFiles& files, std::unique_ptr<sound::AudioRecord> recorder,
                 std::unique_ptr<sound::AudioPlayer> player, std::unique_ptr<sound::MixerLines> mixer)
    : QDialog(owner), files_(files), recorder_(std::move(recorder)), player_(std::move(player)),
      mixer_(std::move(mixer)) {
    InstallAccessibleComboNames();  // before any list exists: Qt keeps the first interface it makes
    mixerModel_ = std::make_unique<RecorderMixer>(*mixer_);
    session_ = std::make_unique<RecorderSession>(*recorder_, *player_, *this);
    setWindowTitle(QStringLiteral("Tollick"));
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setFixedSize(TwipsToPixels(7755), TwipsToPixels(5400));
    buildControls();
    // The server's answers come later than the questions: whatever it tells, the lists and the
    // columns show it then.
    mixer_->setChanged([this] { fillDevices(); });
    recorder_->setDevicesChanged([this] { fillDevices(); });
    player_->setDevicesChanged([this] { fillDevices(); });
    mixer_->setGainChange([this](int32_t volume) {
        const int32_t v = mixerModel_->GainChange(volume);
        const int line = mixerModel_->SrcIndex();
        if (v < 0) return;
        QSlider* s = Columns[size_t(line)].slVolume;
        if (s->isSliderDown()) return;  // not under the user's hand
        const QSignalBlocker quiet(s);  // shown, not sent back
        s->setValue(v);
    });
}

Tollick::~Tollick() {
    mixer_->setGainChange(nullptr);
    mixer_->setChanged(nullptr);
    recorder_->setDevicesChanged(nullptr);
    player_->setDevicesChanged(nullptr);
    session_.reset();  // before the sound objects it holds
}

void Tollick::buildControls() {
    SSTab1 = new QTabWidget(this);
    SSTab1->setGeometry(Twips(0, 0, 7755, 5160));

    // First tab: devices and mixer.
    auto* devices = new QWidget;
    Picture1 = new QWidget(devices);
    Picture1->setGeometry(Twips(45, 60, kMixerPictureTwips, 4300));
    Label1 = new QLabel(Picture1);
    Label1->setGeometry(Twips(90, 60, 900, 300));
    DeviceCombo = new QComboBox(Picture1);
    DeviceCombo->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    DeviceCombo->setGeometry(Twips(1000, 30, 2790, 330));
    Label1->setBuddy(DeviceCombo);
    auto* clip = new QWidget(Picture1);  // the columns scroll inside it
    clip->setGeometry(Twips(0, 420, kMixerPictureTwips, 3960));
    Frame14 = new QFrame(clip);
    static_cast<QFrame*>(Frame14)->setFrameShape(QFrame::NoFrame);
    Frame14->setGeometry(Twips(0, 0, kMixerColumns * kMixerColumnTwips, 3960));
    for (int i = 0; i < kMixerColumns; ++i) buildMixerColumn(i);
    HScroll1 = new QScrollBar(Qt::Horizontal, devices);
    HScroll1->setGeometry(Twips(45, 4400, kMixerPictureTwips, 255));
    HScroll1->setRange(1, 1);
    HScroll1->setValue(1);
    // Arrows and page clicks move the columns too, not only a dragged box.
    connect(HScroll1, &QScrollBar::valueChanged, this,
            [this](int v) { Frame14->move(TwipsToPixels(RecorderMixer::FrameLeftTwips(v)), 0); });
    connect(DeviceCombo, qOverload<int>(&QComboBox::activated), this, [this](int p) { DeviceCombo_Click(p); });
    SSTab1->addTab(devices, QString());

    // Second tab: recording and playback.
    auto* rec = new QWidget;
    AV1 = new LevelMeter(rec);
    AV1->setGeometry(Twips(120, 120, 7400, 900));
    auto* frame1 = new QFrame(rec);
    frame1->setFrameShape(QFrame::StyledPanel);
    frame1->setGeometry(Twips(120, 1150, 7400, 2500));
    TimeDisplay1 = new QLabel(QStringLiteral("00:00.000"), frame1);
    TimeDisplay1->setGeometry(Twips(120, 120, 7100, 700));
    QFont big = TimeDisplay1->font();
    big.setPointSize(big.pointSize() * 2);
    big.setBold(true);
    TimeDisplay1->setFont(big);
    TimeDisplay1->setAlignment(Qt::AlignCenter);
    const char* glyphs[] = {"\u25B6", "\u275A\u275A", "\u25A0", "\u25CF", "\u27F2"};
    const int codes[] = {1, 2, 3, 4, 7};
    for (int i = 0; i < 5; ++i) {
        auto* b = new QToolButton(frame1);
        b->setText(QString::fromUtf8(glyphs[i]));
        b->setGeometry(Twips(120 + i * 660, 900, 600, 500));
        if (codes[i] == 4) b->setStyleSheet(QStringLiteral("color: rgb(190,0,0)"));
        if (codes[i] == 7) b->setCheckable(true);
        const int code = codes[i];
        connect(b, &QToolButton::clicked, this, [this, code] { ButtonPressed(code); });
        Transport[size_t(i)] = b;
    }
    PlayerVolume = new QSlider(Qt::Horizontal, frame1);
    PlayerVolume->setGeometry(Twips(3600, 980, 3600, 350));
    PlayerVolume->setRange(0, 65535);
    connect(PlayerVolume, &QSlider::valueChanged, this, [this](int v) { player_->setVolume(v); });
    slPosition = new QSlider(Qt::Horizontal, frame1);
    slPosition->setGeometry(Twips(120, 1650, 7100, 400));
    slPosition->setRange(0, 100);
    connect(slPosition, &QSlider::sliderPressed, this, [this] { session_->SliderPressed(); });
    connect(slPosition, &QSlider::sliderMoved, this, [this](int v) { session_->SliderScrolling(v); });
    connect(slPosition, &QSlider::sliderReleased, this, [this] { session_->SliderReleased(slPosition->value()); });
    // A click beside the knob moves it without a press: treat it as a release there.
    connect(slPosition, &QSlider::actionTriggered, this, [this](int action) {
        if (action != QAbstractSlider::SliderMove && !slPosition->isSliderDown())
            QMetaObject::invokeMethod(this, [this] { session_->SliderReleased(slPosition->value()); }, Qt::QueuedConnection);
    });
    Command1 = new QPushButton(rec);
    Command1->setGeometry(Twips(3900, 3900, 1700, 420));
    Command1->setEnabled(false);
    connect(Command1, &QPushButton::clicked, this, [this] { Command1_Click(); });
    Command3 = new QPushButton(rec);
    Command3->setGeometry(Twips(5760, 3900, 1700, 420));
    connect(Command3, &QPushButton::clicked, this, [this] { Command3_Click(); });
    SSTab1->addTab(rec, QString());
    SSTab1->setCurrentIndex(1);

    auto* bar = new QFrame(this);
    bar->setFrameShape(QFrame::StyledPanel);
    bar->setGeometry(Twips(0, 5160, 7755, 240));
    const int widths[] = {1900, 3500, 2355};
    int x = 0;
    for (int i = 0; i < 3; ++i) {
        StatusPanels[size_t(i)] = new QLabel(bar);
        StatusPanels[size_t(i)]->setGeometry(Twips(x + 30, 0, widths[i] - 60, 240));
        x += widths[i];
    }
}

void Tollick::buildMixerColumn(int i) {
    Column& c = Columns[size_t(i)];
    auto* col = new QWidget(Frame14);
    col->setGeometry(Twips(kMixerColumnTwips * i, 0, kMixerColumnTwips, 3960));
    c.Label = new QLabel(QStringLiteral("Label"), col);
    c.Label->setGeometry(Twips(60, 30, 1170, 510));  // room for a long line name on three lines
    c.Label->setWordWrap(true);
    c.Label->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    QFont small = c.Label->font();
    small.setPointSizeF(small.pointSizeF() * 0.85);
    c.Label->setFont(small);
    c.Label2 = new QLabel(QStringLiteral("Balance:"), col);
    c.Label2->setGeometry(Twips(90, 540, 1100, 250));
    c.Image2 = new QLabel(QStringLiteral("L"), col);
    c.Image2->setGeometry(Twips(45, 855, 240, 240));
    c.slBalance = new QSlider(Qt::Horizontal, col);
    c.slBalance->setGeometry(Twips(292, 810, 690, 435));
    c.slBalance->setRange(0, 100);
    c.slBalance->setValue(50);
    c.Image1 = new QLabel(QStringLiteral("R"), col);
    c.Image1->setGeometry(Twips(990, 855, 240, 240));
    c.Label3 = new QLabel(QStringLiteral("Volume:"), col);
    c.Label3->setGeometry(Twips(135, 1440, 1000, 250));
    c.slVolume = new QSlider(Qt::Vertical, col);
    c.slVolume->setGeometry(Twips(360, 1665, 510, 1500));
    c.slVolume->setRange(0, 65535);
    c.slVolume->setInvertedAppearance(true);  // 0 (full volume) at the top
    c.Label2->setBuddy(c.slBalance);
    c.Label3->setBuddy(c.slVolume);
    c.chSelect = new QCheckBox(i == 0 ? QStringLiteral("Select All") : QStringLiteral("Select"), col);
    c.chSelect->setGeometry(Twips(60, 3240, 1190, 300));
    c.cmdAdvanced = new QPushButton(QStringLiteral("Advanced"), col);
    c.cmdAdvanced->setGeometry(Twips(90, 3600, 1050, 330));
    auto* sep = new QFrame(col);
    sep->setFrameShape(QFrame::VLine);
    sep->setFrameShadow(QFrame::Sunken);
    sep->setGeometry(Twips(kMixerColumnTwips - 30, 0, 30, 3960));

    // A change ends when the slider is let go, or at once for the keyboard and the wheel.
    auto volumeDone = [this, i] {
        QSlider* s = Columns[size_t(i)].slVolume;
        const int32_t accepted = mixerModel_->SetVolume(i, s->value());
        const QSignalBlocker quiet(s);
        s->setValue(accepted);
    };
    connect(c.slVolume, &QSlider::sliderReleased, this, volumeDone);
    connect(c.slVolume, &QSlider::valueChanged, this, [this, i, volumeDone] {
        if (!Columns[size_t(i)].slVolume->isSliderDown()) volumeDone();
    });
    auto balanceDone = [this, i] {
        QSlider* s = Columns[size_t(i)].slBalance;
        const int32_t accepted = mixerModel_->SetBalance(i, s->value());
        const QSignalBlocker quiet(s);
        s->setValue(accepted);
    };
    connect(c.slBalance, &QSlider::sliderReleased, this, balanceDone);
    connect(c.slBalance, &QSlider::valueChanged, this, [this, i, balanceDone] {
        if (!Columns[size_t(i)].slBalance->isSliderDown()) balanceDone();
    });
    // However the box is ticked (mouse, keys, an assistive tool's toggle), the mixer decides;
    // showMixer puts its answer back with the box's signals blocked.
    connect(c.chSelect, &QCheckBox::toggled, this, [this, i](bool on) {
        mixerModel_->SetSelected(i, on);
        showMixer();
    });
    connect(c.cmdAdvanced, &QPushButton::clicked, this, [this, i] { mixerModel_->Advanced(i); });
}

// Puts the columns' values on the controls without raising their change handlers. Each
// control is named by what it does and the line it acts on ("Volume: Line in"), so that the
// columns' controls read apart; the columns beyond the mixer's lines are hidden.
void Tollick::showMixer() {
    const auto& cols = mixerModel_->Columns();
    const auto named = [](int what, const QString& line) { return Text(kCutterReasonDetail).arg(Text(what), line); };
    for (size_t i = 0; i < Columns.size(); ++i) Columns[i].Label->parentWidget()->setVisible(i < cols.size());
    for (size_t i = 0; i < cols.size(); ++i) {
        const MixerColumn& m = cols[i];
        Column& c = Columns[i];
        const QSignalBlocker b1(c.slVolume), b2(c.slBalance), b3(c.chSelect);
        FitWrappedLabelText(c.Label, Q(m.name));
        c.Label->setToolTip(Q(m.name));
        c.slVolume->setAccessibleName(named(kTextVolume, Q(m.name)));
        c.slBalance->setAccessibleName(named(kTextBalance, Q(m.name)));
        c.chSelect->setAccessibleName(named(kTextSelect, Q(m.name)));
        c.cmdAdvanced->setAccessibleName(named(kTextAdvanced, Q(m.name)));
        // A slider under the user's hand keeps its place; its release sends it.
        c.slVolume->setEnabled(m.hasVolume);
        if (!c.slVolume->isSliderDown()) c.slVolume->setValue(m.volumeSlider);
        c.slBalance->setEnabled(m.hasBalance);
        if (!c.slBalance->isSliderDown()) c.slBalance->setValue(m.balance);
        c.chSelect->setEnabled(m.selectable);
        c.chSelect->setChecked(m.selected);
        c.cmdAdvanced->setVisible(m.advanced);
    }
    Frame14->resize(TwipsToPixels(std::max(mixerModel_->FrameWidthTwips(), 0)), Frame14->height());
    HScroll1->setMaximum(mixerModel_->ScrollMax());
    // It scrolls the chosen device's lines.
    HScroll1->setAccessibleName(Text(kCutterReasonDetail).arg(Text(89), DeviceCombo->currentText()));
}

void Tollick::Load() {
    SSTab1->setTabText(0, Text(89));
    SSTab1->setTabText(1, Text(90));
    Label1->setText(Text(93));
    Command3->setText(Text(91));
    Command1->setText(Text(92));
    // A longer caption pushes the device list right.
    Label1->adjustSize();
    DeviceCombo->move(std::max(TwipsToPixels(1000), Label1->geometry().right() + TwipsToPixels(90)), DeviceCombo->y());
    // Names read aloud for the controls without a caption of their own; the transport's signs
    // are named by their tips.
    const int tips[] = {9, 10, 11, 96, kTextLoop};  // "Play", "Pause", "Stop", "Record", "Loop"
    for (size_t i = 0; i < Transport.size(); ++i) Transport[i]->setToolTip(Text(tips[i]));
    PlayerVolume->setToolTip(Text(kTextVolume));
    PlayerVolume->setAccessibleName(Text(kTextVolume));
    slPosition->setAccessibleName(Text(kTextPosition));
    HScroll1->setAccessibleName(Text(kCutterReasonDetail).arg(Text(89), QString()).trimmed());
    NamePictureButtons(this);
    std::string why;
    const std::filesystem::path path = files_.NewRecording(&why);
    session_->SetRecordPath(path);
    if (path.empty()) ShowProblem(RecorderProblem::NoPlace, why);
    PlayerVolume->setValue(player_->Volume());
    for (Column& c : Columns) {
        c.Label2->setText(Text(kTextBalance) + QLatin1Char(':'));
        c.Label3->setText(Text(kTextVolume) + QLatin1Char(':'));
        c.chSelect->setText(Text(kTextSelect));
        c.cmdAdvanced->setText(Text(kTextAdvanced));
    }
    loaded_ = true;
    fillDevices();
}

// The devices and the columns as the sound objects know them now, without asking the server:
// at the load, and again whenever it tells of a change. The output is chosen once, when outputs
// are first known; the first input list selects its initial entry as a click would, and later
// lists keep the recorder's input.
void Tollick::fillDevices() {
    if (!loaded_) return;
    if (!outputChosen_) outputChosen_ = ChooseOutputDevice(*player_) >= 0;
    InputDeviceList list;
    if (outputChosen_) list = ListInputDevices(*recorder_);
    const bool first = devices_.entries.empty();
    const auto same = [](const InputDeviceList& a, const InputDeviceList& b) {
        return std::equal(a.entries.begin(), a.entries.end(), b.entries.begin(), b.entries.end(),
                          [](const InputDevice& x, const InputDevice& y) { return x.name == y.name && x.device == y.device; });
    };
    if (!same(list, devices_)) {
        const QSignalBlocker quiet(DeviceCombo);
        DeviceCombo->clear();
        for (const InputDevice& d : list.entries) DeviceCombo->addItem(Q(d.name), d.device);
        // Wide enough for the longest device name, within the tab.
        DeviceCombo->resize(std::clamp(DeviceCombo->sizeHint().width(), TwipsToPixels(2790),
                                       Picture1->width() - DeviceCombo->x() - TwipsToPixels(90)),
                            DeviceCombo->height());
    }
    devices_ = std::move(list);
    if (devices_.initial < 0) {
        mixerModel_->Clear();
        showMixer();
    } else if (first) {
        DeviceCombo->setCurrentIndex(devices_.initial);
        chooseDevice(devices_.initial);
    } else {
        const QSignalBlocker quiet(DeviceCombo);
        DeviceCombo->setCurrentIndex(devices_.initial);
        mixerModel_->Build();
        showMixer();
    }
    syncButtons();
}

void Tollick::chooseDevice(int position) {
    if (position < 0 || position >= DeviceCombo->count()) return;
    recorder_->setDevice(DeviceCombo->itemData(position).toInt());
    mixerModel_->Build();
    showMixer();
}

// The chosen input also becomes the mixer's recording source, as its Select box would make it,
// so that the list and the mixer agree (and the list follows the source chosen either way).
void Tollick::DeviceCombo_Click(int position) {
    chooseDevice(position);
    if (position < 0 || position >= DeviceCombo->count()) return;
    const std::string name = recorder_->DeviceName();
    const auto& cols = mixerModel_->Columns();
    for (size_t i = 0; i < cols.size(); ++i) {
        if (cols[i].name != name || cols[i].selected) continue;
        mixerModel_->SetSelected(int(i), true);
        showMixer();
        break;
    }
}

void Tollick::ButtonPressed(int button) {
    session_->ButtonPressed(button, Transport[4]->isChecked());
    syncButtons();
}

void Tollick::Command1_Click() {
    session_->StopAll();
    if (!session_->HasRecording()) return;
    HandOverPath = Q(session_->RecordPath().string());
    files_.HandOver();
    accept();
}

void Tollick::Command3_Click() {
    session_->StopAll();
    files_.Discard();
    HandOverPath.clear();
    QDialog::reject();
}

void Tollick::EndForExit() {
    ending_ = true;
    session_->StopAll();
    QDialog::done(QDialog::Rejected);
}

void Tollick::closeEvent(QCloseEvent* event) {
    // Closing keeps the recording until the next load of the window or the program's end.
    if (!session_->CanClose()) {
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

void Tollick::reject() {
    if (session_->CanClose()) QDialog::reject();
}

void Tollick::syncButtons() {
    const TransportButton order[] = {TransportButton::Play, TransportButton::Pause, TransportButton::Stop,
                                     TransportButton::Record, TransportButton::Loop};
    for (size_t i = 0; i < 5; ++i) Transport[i]->setEnabled(session_->Enabled(order[i]));
    // Nothing to record into without a file.
    if (session_->RecordPath().empty()) Transport[3]->setEnabled(false);
    Command1->setEnabled(session_->CanOpenToCut());
    Command3->setEnabled(session_->CanCancel());
    SSTab1->widget(0)->setEnabled(!session_->Recording());
}

// ---- what the session shows -----------------------------------------------------------------

void Tollick::ShowLevels(const std::vector<int16_t>& data) { AV1->ShowData(data); }

void Tollick::SetTime(int32_t ms) {
    TimeDisplay1->setText(QStringLiteral("%1:%2.%3")
                              .arg(ms / 60000, 2, 10, QLatin1Char('0'))
                              .arg(ms / 1000 % 60, 2, 10, QLatin1Char('0'))
                              .arg(ms % 1000, 3, 10, QLatin1Char('0')));
}

void Tollick::SetPanel(int panel, const std::string& text) {
    if (panel >= 1 && panel <= 3) StatusPanels[size_t(panel - 1)]->setText(Q(text));
}

void Tollick::SetSliderValue(int value) {
    if (!slPosition->isSliderDown()) {
        const QSignalBlocker block(slPosition);
        slPosition->setValue(value);
    }
}

void Tollick::SetStopped() { syncButtons(); }
void Tollick::StateChanged() { syncButtons(); }

void Tollick::showBox(const QString& text) {
    if (ending_) return;
    if (MessageBox) return MessageBox(text);
    QMessageBox box(QMessageBox::Critical, QStringLiteral("Skarvel"), text, QMessageBox::Ok, this);
    box.exec();
}

void Tollick::ShowError(const std::string& text) { showBox(Q(text)); }

void Tollick::ShowSoundGone(SoundLoss what) {
    showBox(Text(what == SoundLoss::Input ? kTextSoundInputGone : kTextSoundOutputGone));
}

// In the user's language; the component's own words follow (no sound device: said in the
// language too).
void Tollick::ShowProblem(RecorderProblem problem, const std::string& detail) {
    QString text = Text(kCutterRecorderProblems + int(problem));
    if (!detail.empty()) text = Text(kCutterReasonDetail).arg(text, SoundReason(detail));
    showBox(text);
}

void Tollick::ProcessEvents() { QCoreApplication::processEvents(); }

// ---- wiring ---------------------------------------------------------------------------------

namespace {

// The recorder window that is open, for the exit handler; set and read on the window thread only.
Tollick* openRecorder = nullptr;

// Qt ends the process with exit() when its display connection breaks: nothing on the stack is
// unwound, so the folder stays anyway, but the recording's last blocks and its sizes must
// reach the file. Only on the window thread, which owns the writer; exit() called on another
// thread leaves the file as the last block left it, for the next start to put right.
void saveRecordingAtExit() {
    if (openRecorder && ::gettid() == ::getpid()) openRecorder->Session().SaveForExit();
}

// Lives as long as the cutter window: the recordings' private folder goes with it.
class RecorderLauncher : public QObject {
public:
    explicit RecorderLauncher(CutterSelect& w) : QObject(&w), w_(w) {
        w_.SetToolbarCommand(17, [this] { open(); });
        static const bool registered = std::atexit(saveRecordingAtExit) == 0;
        (void)registered;
    }

    void endForExit() {
        files_.KeepAtEnd();
        if (open_) open_->EndForExit();
    }

private:
    void open() {
        if (w_.IsBusy()) return;
        w_.CloseAudioFile_Click();
        QString path;
        {
            Tollick dlg(&w_, files_, sound::createAudioRecord(), sound::createAudioPlayer(), sound::createMixerLines());
            open_ = openRecorder = &dlg;
            dlg.Load();
            dlg.exec();
            // Its loop ends while it records only when the program is ended from outside (an
            // exit of every loop): the recording is finished and kept, never dropped.
            if (dlg.Session().Recording()) endForExit();
            open_ = openRecorder = nullptr;
            path = dlg.HandOverPath;
        }
        w_.show();
        if (!path.isEmpty()) w_.OuvreRecordedAudio(path);
    }

    CutterSelect& w_;
    RecordingFiles files_;
    Tollick* open_ = nullptr;
};

}  // namespace

std::function<void()> AttachRecorder(CutterSelect& window) {
    QPointer<RecorderLauncher> launcher = new RecorderLauncher(window);
    return [launcher] {
        if (launcher) launcher->endForExit();
    };
}

}  // namespace pl::cutter
