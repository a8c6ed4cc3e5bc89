/*
 * Puts a seven-tab form over the Mp3Controls held in logic and moves values both ways. Bind hands
 * the host to logic, then showControls copies logic's controls into the widgets. Applying runs
 * readControls, then logic.Apply for the tab in front, then showControls again. The quality slider
 * and the preset buttons skip readControls and write to logic as they change. codingRule and
 * filterRules grey out what the coding method or an unchecked filter box leaves without use.
 */
#include "windows/shell/dialogs/frm_mp3.h"

#include "engine/shell/product.h"
#include "windows/shell/dialogs/dialog_widgets.h"

#include "windows/shell/widgets/accessible_combo.h"
#include "windows/shell/widgets/settings_report.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QSpinBox>
#include <QTabBar>
#include <QTabWidget>

namespace pl::dialogs {

using ui::place;
using ui::px;
using ui::qs;

namespace {

// Places inside a tab page are given from the tab control's top, above its row of tabs.
constexpr int kTabRow = 330;
// Takes off the tab row's height, because a page's own origin lies below the tabs: a y of 570
// becomes 240. A y above 330 twips would come out negative and is held at 0, the top of the page.
void placeOnPage(QWidget* w, int x, int y, int width, int height) { place(w, x, std::max(0, y - kTabRow), width, height); }

QSlider* slider(QWidget* parent, int max) {
    auto* s = new QSlider(Qt::Horizontal, parent);
    s->setRange(0, max);
    s->setTickPosition(QSlider::TicksBelow);
    return s;
}

QSpinBox* upDown(QWidget* parent, int min, int max, int step) {
    auto* s = new QSpinBox(parent);
    s->setRange(min, max);
    s->setSingleStep(step);
    return s;
}

// N is deduced from the array, so arrays of different lengths share this function. An entry's
// place in the array becomes its index in the box, and showControls and readControls exchange
// nothing but that index.
template <std::size_t N>
QComboBox* list(QWidget* parent, const std::array<std::string_view, N>& items) {
    auto* c = new QComboBox(parent);
    for (auto i : items) c->addItem(qs(i));
    return c;
}

QWidget* whitePanel(QWidget* page) {
    auto* panel = new QWidget(page);
    // A child widget does not paint its own background by default, so without this the white set
    // below would not show.
    panel->setAutoFillBackground(true);
    QPalette p = panel->palette();
    p.setColor(QPalette::Window, Qt::white);
    panel->setPalette(p);
    placeOnPage(panel, 90, 420, 5400, 2400);
    return panel;
}

}  // namespace

// Creates the widgets without the host's values, which come with Bind. Apart from the preset
// buttons, signals are connected only at the end, so filling the lists and setting ranges runs no
// handler on a half-built form.
FrmMP3::FrmMP3(QWidget* owner) : QDialog(owner, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint) {
    InstallAccessibleComboNames();  // before any list exists: Qt keeps the first interface it makes
    setObjectName(QStringLiteral("frmMP3"));
    setWindowTitle(QStringLiteral("MP3 Lame 3.98 Encoder Option"));
    ui::fixAndCentre(this, 5625, 3555);

    cmdOK = new QPushButton(QStringLiteral("Ok"), this);
    cmdCancel = new QPushButton(QStringLiteral("Cancel"), this);
    cmdApply = new QPushButton(QStringLiteral("Apply"), this);
    place(cmdOK, 2565, 3105, 960, 375);
    place(cmdCancel, 3600, 3105, 960, 375);
    place(cmdApply, 4635, 3105, 960, 375);
    cmdOK->setDefault(true);

    tabMP3 = new QTabWidget(this);
    tabMP3->setObjectName(QStringLiteral("tabMP3"));
    place(tabMP3, 45, 30, 5580, 2925);
    QWidget* pages[7];
    for (int i = 0; i < 7; ++i) pages[i] = new QWidget(tabMP3);
    // The order matters beyond the captions: ApplyMp3Settings casts the index of the tab in front
    // to Mp3Tab, so moving a tab here without changing that enum would make Apply act for a
    // different one.
    const char* names[] = {"General", "Filtering", "VBR", "Expert", "Preset", "Alt-Preset", "Command Line"};
    for (int i = 0; i < 7; ++i) tabMP3->addTab(pages[i], QString::fromLatin1(names[i]));

    // General.
    auto* frmFrequency = new QGroupBox(QStringLiteral("Sampling Frequency"), pages[0]);
    placeOnPage(frmFrequency, 315, 570, 2355, 765);
    cmbFrequency = list(frmFrequency, kRateTexts);
    place(cmbFrequency, 135, 315, 2085, 315);
    auto* frmChMode = new QGroupBox(QStringLiteral("Channels Mode"), pages[0]);
    placeOnPage(frmChMode, 2790, 570, 2355, 765);
    cmbChMode = list(frmChMode, kChannelModes);
    place(cmbChMode, 180, 300, 1995, 315);
    frmBitrate = new QGroupBox(QStringLiteral("Bitrate"), pages[0]);
    placeOnPage(frmBitrate, 315, 1395, 2355, 915);
    // The slider's value is an index into kBitrateSteps, not a bitrate. The range 0 to 14 gives
    // fifteen stops, and the handler indexes the array without a check, so this maximum must stay
    // within the array's length.
    sldrBitrate = slider(frmBitrate, 14);
    place(sldrBitrate, 135, 315, 2055, 225);
    auto* poor = new QLabel(QStringLiteral("poor quality "), frmBitrate);
    place(poor, 90, 570, 1100, 225);
    auto* good = new QLabel(QStringLiteral("good quality "), frmBitrate);
    good->setAlignment(Qt::AlignRight);
    place(good, 1190, 570, 1060, 225);
    auto* frmQuality = new QGroupBox(QStringLiteral("Encoder Quality"), pages[0]);
    placeOnPage(frmQuality, 2790, 1395, 2385, 915);
    // The scale runs from better at 0 on the left to faster at 9 on the right, so a higher number
    // means less quality, the reverse of the bitrate slider.
    sldrQuality = slider(frmQuality, 9);
    place(sldrQuality, 45, 300, 2265, 225);
    auto* better = new QLabel(QStringLiteral("better"), frmQuality);
    place(better, 90, 570, 1000, 225);
    auto* faster = new QLabel(QStringLiteral("faster"), frmQuality);
    faster->setAlignment(Qt::AlignRight);
    place(faster, 1250, 570, 1000, 225);

    // Filtering.
    auto* frmHFilt = new QGroupBox(QStringLiteral("HighPass Filter"), pages[1]);
    placeOnPage(frmHFilt, 330, 450, 4995, 1095);
    chHFilt = new QCheckBox(QStringLiteral("Highpass filtering frequency (in Hz):"), frmHFilt);
    place(chHFilt, 150, 330, 3000, 285);
    udHFiltF = upDown(frmHFilt, 0, kFilterMax, 10);
    place(udHFiltF, 3210, 330, 1300, 285);
    lblHFiltW = new QLabel(QStringLiteral("Width of Highpass filter (in Hz):"), frmHFilt);
    place(lblHFiltW, 420, 660, 2700, 285);
    udHFiltW = upDown(frmHFilt, 0, kFilterMax, 10);
    place(udHFiltW, 3210, 660, 1300, 285);
    auto* frmLFilt = new QGroupBox(QStringLiteral("LowPass Filter"), pages[1]);
    placeOnPage(frmLFilt, 330, 1650, 4980, 1095);
    chLFilt = new QCheckBox(QStringLiteral("Lowpass filtering frequency (in Hz):"), frmLFilt);
    place(chLFilt, 150, 330, 3000, 285);
    udLFiltF = upDown(frmLFilt, 0, kFilterMax, 10);
    place(udLFiltF, 3210, 330, 1300, 285);
    lblLFiltW = new QLabel(QStringLiteral("Width of Lowpass filter (in Hz):"), frmLFilt);
    place(lblLFiltW, 420, 660, 2700, 285);
    udLFiltW = upDown(frmLFilt, 0, kFilterMax, 10);
    place(udLFiltW, 3210, 660, 1300, 285);

    // VBR.
    auto* coding = new QLabel(QStringLiteral("Coding Method:"), pages[2]);
    placeOnPage(coding, 240, 600, 1200, 255);
    cmbVBRCodingMethod = list(pages[2], kCodingMethods);
    placeOnPage(cmbVBRCodingMethod, 1440, 540, 1035, 315);
    frmVbrBitrate = new QGroupBox(QStringLiteral("Maximum VBR Bitrate"), pages[2]);
    placeOnPage(frmVbrBitrate, 90, 1050, 2505, 1155);
    lblVbrBitrate = new QLabel(QStringLiteral("VbrBitrate"), frmVbrBitrate);
    place(lblVbrBitrate, 210, 300, 2200, 255);
    sldrVbrBitrate = slider(frmVbrBitrate, 14);
    place(sldrVbrBitrate, 210, 750, 2055, 225);
    frmVbrAdvanced = new QGroupBox(QStringLiteral("Advanced"), pages[2]);
    placeOnPage(frmVbrAdvanced, 2700, 1050, 2625, 1155);
    chWriteVBRHeader = new QCheckBox(QStringLiteral("Write VBR Header"), frmVbrAdvanced);
    place(chWriteVBRHeader, 90, 330, 2450, 285);
    chStrictlyEnforceMinBitrate = new QCheckBox(QStringLiteral("Strictly enforce minimum bitrate"), frmVbrAdvanced);
    place(chStrictlyEnforceMinBitrate, 90, 765, 2500, 285);
    lblVbrQuality = new QLabel(QStringLiteral("VBR Quality:"), pages[2]);
    placeOnPage(lblVbrQuality, 240, 2400, 960, 255);
    udVbrQuality = upDown(pages[2], 0, 9, 1);
    placeOnPage(udVbrQuality, 1200, 2370, 800, 285);
    lblAbrBitrate = new QLabel(QStringLiteral("Targed bitrate for ABR:"), pages[2]);
    placeOnPage(lblAbrBitrate, 2730, 2400, 1700, 255);
    udAbrBitrate = upDown(pages[2], kAbrMin, kAbrMax, 1);
    placeOnPage(udAbrBitrate, 4440, 2370, 900, 285);

    // Expert.
    const char* expert[] = {"include CRC -Checksums", "comply as much as possible to ISO MPEG spec",
                            "allow block types to differ between channels", "short blocks", "bit reservoir"};
    const int expertY[] = {480, 773, 1066, 1359, 1650};
    // Holds the addresses of the members so that the loop can assign them. The three arrays run in
    // step: entry 2 gives chBlockType its caption and the y of 1066, which is 736 on the page. A
    // new box needs an entry in each, and a higher loop count.
    QCheckBox** boxes[] = {&chErrorProtection, &chStrictlyISOCompliance, &chBlockType, &chShortBlocks, &chBitReservoir};
    for (int i = 0; i < 5; ++i) {
        *boxes[i] = new QCheckBox(QString::fromLatin1(expert[i]), pages[3]);
        placeOnPage(*boxes[i], 300, expertY[i], 5000, 285);
    }
    auto* ath = new QLabel(QStringLiteral("ATH Control:"), pages[3]);
    placeOnPage(ath, 2160, 2070, 1200, 255);
    cmbATHControl = list(pages[3], kAthControls);
    placeOnPage(cmbATHControl, 3390, 1980, 1755, 315);
    auto* emph = new QLabel(QStringLiteral("De-emphasis :"), pages[3]);
    placeOnPage(emph, 2160, 2370, 1200, 255);
    cmbEmphasis = list(pages[3], kEmphases);
    placeOnPage(cmbEmphasis, 3390, 2340, 1755, 315);

    // Presets.
    QWidget* presetPanel = whitePanel(pages[4]);
    const int columnX[] = {240, 1950, 3750};
    for (int i = 0; i < 11; ++i) {
        opPreset[std::size_t(i)] = new QRadioButton(qs(kPresets[std::size_t(i)]), presetPanel);
        // Fills the grid by columns of four: i / 4 picks the column and i % 4 the row. For i = 6
        // that is x 1950 and y 240 + 435 * 2 - 90 = 1020. Eleven buttons leave three in the last
        // column.
        place(opPreset[std::size_t(i)], columnX[i / 4], 240 + 435 * (i % 4) - 90, 1600, 285);
        // toggled comes from the button going off as well as from the one going on. Acting only on
        // the latter makes the result independent of the order of the two signals. Preset counts
        // from 1, so the first button stores 1 and the last 11.
        connect(opPreset[std::size_t(i)], &QRadioButton::toggled, this, [this, i](bool on) {
            if (on) logic.Preset = i + 1;
        });
    }
    // Radio buttons exclude each other within one parent, so with a panel of their own these five
    // leave the choice among the eleven presets alone.
    QWidget* altPanel = whitePanel(pages[5]);
    const int altY[] = {120, 495, 885, 1260, 1635};
    for (int i = 0; i < 5; ++i) {
        opAltPreset[std::size_t(i)] = new QRadioButton(qs(kAltPresets[std::size_t(i)]), altPanel);
        place(opAltPreset[std::size_t(i)], 120, altY[i], 3000, 285);
        connect(opAltPreset[std::size_t(i)], &QRadioButton::toggled, this, [this, i](bool on) {
            if (on) logic.AltPreset = i + 1;
        });
    }
    // Checked after the handlers are connected, so these two calls also set logic.Preset and
    // logic.AltPreset to 1, in step with what the buttons show.
    opPreset[0]->setChecked(true);
    opAltPreset[0]->setChecked(true);

    txtCommLine = new QPlainTextEdit(pages[6]);
    placeOnPage(txtCommLine, 45, 540, 5415, 2265);

    // Names for assistive tools: the caption beside each box and list.
    for (const auto& [label, field] : {std::pair<QLabel*, QWidget*>{lblHFiltW, udHFiltW}, {lblLFiltW, udLFiltW},
                                       {coding, cmbVBRCodingMethod}, {lblVbrQuality, udVbrQuality},
                                       {lblAbrBitrate, udAbrBitrate}, {ath, cmbATHControl}, {emph, cmbEmphasis}})
        label->setBuddy(field);
    // The check box is the caption of its spin box, but only a QLabel can have a buddy, so the
    // text is handed over as a name instead.
    udHFiltF->setAccessibleName(chHFilt->text());
    udLFiltF->setAccessibleName(chLFilt->text());
    chHFilt->setAccessibleName(frmHFilt->title());  // the box switches the filter on
    chLFilt->setAccessibleName(frmLFilt->title());
    // Lists by what they choose, not by their current entry; sliders by what they set, not by
    // the frame around them (whose title may carry the value).
    for (const auto& [combo, name] : {std::pair<QComboBox*, const char*>{cmbFrequency, "Sampling Frequency"},
                                      {cmbChMode, "Channels Mode"}, {cmbVBRCodingMethod, "Coding Method"},
                                      {cmbATHControl, "ATH Control"}, {cmbEmphasis, "De-emphasis"}})
        NameCombo(combo, QString::fromLatin1(name));
    sldrBitrate->setAccessibleName(QStringLiteral("Bitrate"));
    sldrQuality->setAccessibleName(frmQuality->title());
    sldrVbrBitrate->setAccessibleName(frmVbrBitrate->title());
    // Not read like its page's tab, which is named the same.
    txtCommLine->setAccessibleName(tabMP3->tabText(6) + QStringLiteral(" options"));

    // The seven tabs in a row, whole: the dialog grows by what the desktop's font needs beyond the
    // design's width, and the buttons keep their place at its right.
    tabMP3->tabBar()->setExpanding(false);
    // Counts how far the tabs overrun the control. If they need 560 pixels, the margin is 5 and
    // the control is 540 wide, extra is 25; a zero or negative result means they fit, and the
    // layout stays as designed.
    const int extra = tabMP3->tabBar()->sizeHint().width() + px(60) - tabMP3->width();
    if (extra > 0) {
        // fixAndCentre has fixed the width, so a plain resize would be held at the old value;
        // setFixedWidth moves the limit itself. The dialog was centred at its narrower width,
        // which is why it is centred again after the buttons have moved.
        setFixedWidth(width() + extra);
        tabMP3->resize(tabMP3->width() + extra, tabMP3->height());
        for (QPushButton* b : {cmdOK, cmdCancel, cmdApply}) b->move(b->x() + extra, b->y());
        ui::centre(this);
    }

    // Sent to logic as it happens, since readControls does not read this slider.
    connect(sldrQuality, &QSlider::valueChanged, this, [this](int v) { logic.QualityScrolled(v); });
    connect(sldrBitrate, &QSlider::valueChanged, this, [this](int v) {
        const int kbps = kBitrateSteps[std::size_t(v)];
        frmBitrate->setTitle(qs(BitrateCaption(kbps)));
        // The signal also comes from the keyboard and from setValue in showControls. Only while
        // the thumb is being dragged is a tip wanted.
        if (sldrBitrate->isSliderDown()) ui::showSliderTip(sldrBitrate, QString::number(kbps));
    });
    connect(sldrVbrBitrate, &QSlider::valueChanged, this, [this](int v) {
        const int kbps = kBitrateSteps[std::size_t(v)];
        lblVbrBitrate->setText(qs(BitrateCaption(kbps)));
        if (sldrVbrBitrate->isSliderDown()) ui::showSliderTip(sldrVbrBitrate, QString::number(kbps));
    });
    connect(cmbVBRCodingMethod, &QComboBox::currentIndexChanged, this, [this] { codingRule(); });
    connect(chHFilt, &QCheckBox::toggled, this, [this] { filterRules(); });
    connect(chLFilt, &QCheckBox::toggled, this, [this] { filterRules(); });
    connect(cmdApply, &QPushButton::clicked, this, [this] { (void)ApplyMp3Settings(); });
    connect(cmdOK, &QPushButton::clicked, this, [this] {
        // A refusal has already shown its message, so the dialog just stays open with the entries
        // in it.
        if (ApplyMp3Settings()) accept();
    });
    connect(cmdCancel, &QPushButton::clicked, this, &FrmMP3::reject);
    // Nothing has been toggled since the connections were made, so the first greying has to be
    // done by hand.
    codingRule();
    filterRules();
}

// logic goes first, because showControls reads logic.controls. The host has to stay alive while
// the dialog is in use: applying goes back to it through logic.
void FrmMP3::Bind(DialogHost& host) {
    logic.Bind(host);
    showControls();
}

// Copies logic.controls to the widgets, leaving the preset buttons and the command line as they
// are. Spin boxes and sliders clamp to their range, so a vbrQuality of 12 would show as 9, and the
// next readControls would store that 9.
void FrmMP3::showControls() {
    const Mp3Controls& c = logic.controls;
    cmbFrequency->setCurrentIndex(c.frequencyIndex);
    {
        const QSignalBlocker quiet(sldrQuality);  // showing the value is no change of it
        sldrQuality->setValue(c.quality);
    }
    sldrBitrate->setValue(c.bitratePos);
    // If the position changed, the slider's handler has just written a caption of its own, and the
    // one from logic replaces it. If the position did not change, no signal came and this is the
    // only update. The same holds for the VBR label below.
    frmBitrate->setTitle(qs(c.bitrateCaption));
    sldrVbrBitrate->setValue(c.vbrBitratePos);
    lblVbrBitrate->setText(qs(c.vbrBitrateCaption));
    udVbrQuality->setValue(c.vbrQuality);
    cmbVBRCodingMethod->setCurrentIndex(c.codingIndex);
    udAbrBitrate->setValue(c.abrBitrate);
    cmbChMode->setCurrentIndex(c.channelModeIndex);
    chWriteVBRHeader->setChecked(c.writeVbrHeader);
    chStrictlyEnforceMinBitrate->setChecked(c.strictMinBitrate);
    udHFiltF->setValue(c.highpassFrequency);
    chHFilt->setChecked(c.highpassOn);
    udHFiltW->setValue(c.highpassWidth);
    udLFiltF->setValue(c.lowpassFrequency);
    chLFilt->setChecked(c.lowpassOn);
    udLFiltW->setValue(c.lowpassWidth);
    cmbATHControl->setCurrentIndex(c.athIndex);
    cmbEmphasis->setCurrentIndex(c.emphasisIndex);
    chErrorProtection->setChecked(c.errorProtection);
    chBlockType->setChecked(c.blockTypesDiffer);
    chBitReservoir->setChecked(c.bitReservoir);
    chShortBlocks->setChecked(c.shortBlocks);
    chStrictlyISOCompliance->setChecked(c.strictIso);
    // Setting an index or a check mark to the value it already has emits nothing, so the rules are
    // run outright instead of being left to the signals.
    codingRule();
    filterRules();
}

// The reverse of showControls, except that c.quality and the captions are left out: quality has
// already gone to logic through QualityScrolled, and the captions are for display only. It has to
// run before logic.Apply, or that would work on the values last shown.
void FrmMP3::readControls() {
    Mp3Controls& c = logic.controls;
    c.frequencyIndex = cmbFrequency->currentIndex();
    c.bitratePos = sldrBitrate->value();
    c.vbrBitratePos = sldrVbrBitrate->value();
    c.vbrQuality = udVbrQuality->value();
    c.codingIndex = cmbVBRCodingMethod->currentIndex();
    c.abrBitrate = udAbrBitrate->value();
    c.channelModeIndex = cmbChMode->currentIndex();
    c.writeVbrHeader = chWriteVBRHeader->isChecked();
    c.strictMinBitrate = chStrictlyEnforceMinBitrate->isChecked();
    c.highpassOn = chHFilt->isChecked();
    c.highpassFrequency = udHFiltF->value();
    c.highpassWidth = udHFiltW->value();
    c.lowpassOn = chLFilt->isChecked();
    c.lowpassFrequency = udLFiltF->value();
    c.lowpassWidth = udLFiltW->value();
    c.athIndex = cmbATHControl->currentIndex();
    c.emphasisIndex = cmbEmphasis->currentIndex();
    c.errorProtection = chErrorProtection->isChecked();
    c.blockTypesDiffer = chBlockType->isChecked();
    c.bitReservoir = chBitReservoir->isChecked();
    c.shortBlocks = chShortBlocks->isChecked();
    c.strictIso = chStrictlyISOCompliance->isChecked();
    // The command line is kept beside the controls, not in them. Line breaks in the box arrive as
    // newline characters and the text as UTF-8.
    logic.commandLine = txtCommLine->toPlainText().toStdString();
}

void FrmMP3::codingRule() {
    const CodingEnables e = CodingMethodRule(cmbVBRCodingMethod->currentIndex());
    // The casts give the braced list a single element type; a QLabel pointer next to a QSpinBox
    // pointer would not compile.
    for (QWidget* w : {static_cast<QWidget*>(lblVbrQuality), static_cast<QWidget*>(udVbrQuality)}) w->setEnabled(e.vbrQuality);
    for (QWidget* w : {static_cast<QWidget*>(lblAbrBitrate), static_cast<QWidget*>(udAbrBitrate)}) w->setEnabled(e.abr);
    // Disabling a group box disables its children, so the slider and check boxes inside need no
    // calls of their own.
    for (QWidget* w : {static_cast<QWidget*>(frmVbrBitrate), static_cast<QWidget*>(frmVbrAdvanced)}) w->setEnabled(e.vbrBlock);
}

// Only greys the fields. Their numbers stay, and readControls still takes them, so a filter that
// is switched off keeps its frequency and width for when it is switched on again.
void FrmMP3::filterRules() {
    for (QWidget* w : {static_cast<QWidget*>(udHFiltF), static_cast<QWidget*>(udHFiltW), static_cast<QWidget*>(lblHFiltW)})
        w->setEnabled(chHFilt->isChecked());
    for (QWidget* w : {static_cast<QWidget*>(udLFiltF), static_cast<QWidget*>(udLFiltW), static_cast<QWidget*>(lblLFiltW)})
        w->setEnabled(chLFilt->isChecked());
}

// Ok and NotSaved both count as applied: the widgets are refreshed from logic and the result is
// true, so Ok closes the dialog even when the file could not be written. Any other result returns
// before showControls, which leaves the user's entries on screen to be corrected.
bool FrmMP3::ApplyMp3Settings() {
    readControls();
    std::string detail;
    const Mp3Apply r = logic.Apply(static_cast<Mp3Tab>(tabMP3->currentIndex()), &detail);
    if (r == Mp3Apply::NotSaved) ReportSettingsNotSaved(this, logic.Host()->Settings().path());  // in force all the same
    if (r != Mp3Apply::Ok && r != Mp3Apply::NotSaved) {
        QString text = QString::fromLatin1(ToText(r));
        // detail stays empty unless logic.Apply fills it; when filled, it follows the general
        // message on a new line.
        if (!detail.empty()) text += QStringLiteral(":\n") + QString::fromStdString(detail);
        QMessageBox::warning(this, QString::fromLatin1(kProductName), text);
        return false;
    }
    showControls();
    return true;
}

// logic.Cancel comes before the base call, so it has finished by the time the dialog closes and
// exec returns to the caller. accept does not pass through here, so closing with Ok leaves the
// applied values in place.
void FrmMP3::reject() {
    logic.Cancel();
    QDialog::reject();
}

}  // namespace pl::dialogs
