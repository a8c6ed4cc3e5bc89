/*
 * Shows the Ogg Vorbis options and applies them to a host. Bind has BindOgg turn the host's
 * frequency and channels into control values and shows them; ApplyOggSettings gathers the widgets'
 * state through Controls and passes it to ApplyOgg with the same host. In between, rules greys out
 * what the VBR and quality boxes exclude. Bind has to come first, since without a host applying
 * does nothing and returns false.
 */
#include "windows/shell/dialogs/frm_ogg.h"

#include "windows/shell/dialogs/dialog_widgets.h"
#include "engine/shell/mp3_options.h"

#include "windows/shell/widgets/accessible_combo.h"
#include "windows/shell/widgets/settings_report.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QSlider>

namespace pl::dialogs {

using ui::place;
using ui::qs;

FrmOgg::FrmOgg(QWidget* owner) : QDialog(owner, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint) {
    InstallAccessibleComboNames();  // before any list exists: Qt keeps the first interface it makes
    setObjectName(QStringLiteral("frmOgg"));
    setWindowTitle(QStringLiteral("Ogg Vorbis Option"));
    ui::fixAndCentre(this, 4860, 3900);

    auto* frmFrequency = new QGroupBox(QStringLiteral("Sampling Frequency"), this);
    place(frmFrequency, 45, 90, 2355, 765);
    cmbFrequency = new QComboBox(frmFrequency);
    for (auto t : kRateTexts) cmbFrequency->addItem(qs(t));
    place(cmbFrequency, 135, 315, 2085, 315);
    auto* frmChMode = new QGroupBox(QStringLiteral("Channels Mode"), this);
    place(frmChMode, 2430, 90, 2355, 765);
    cmbChMode = new QComboBox(frmChMode);
    // The order gives channelIndex its meaning: 0 is mono and 1 is stereo.
    cmbChMode->addItems({QStringLiteral("Mono"), QStringLiteral("Stereo")});
    place(cmbChMode, 180, 300, 1995, 315);

    frmOption = new QGroupBox(QStringLiteral("Option"), this);
    place(frmOption, 45, 885, 2355, 2415);
    lblBitrate = new QLabel(QStringLiteral("Bitrate"), frmOption);
    place(lblBitrate, 90, 300, 2250, 225);
    sldrBitrate = new QSlider(Qt::Horizontal, frmOption);
    // Positions 0 to 14 are indexes into kBitrateSteps. The minimum and maximum sliders share this
    // range because one handler serves all three and indexes the array unchecked.
    sldrBitrate->setRange(0, 14);
    place(sldrBitrate, 180, 720, 2055, 225);
    chVbr = new QCheckBox(QStringLiteral("VBR Enabled"), frmOption);
    place(chVbr, 180, 1380, 1905, 345);
    chQuality = new QCheckBox(QStringLiteral("Quality Enabled"), frmOption);
    place(chQuality, 180, 1830, 1905, 345);

    frmVbr = new QGroupBox(QStringLiteral("VBR"), this);
    place(frmVbr, 2445, 885, 2355, 1665);
    lblMinBitrate = new QLabel(QStringLiteral("MinBitrate"), frmVbr);
    place(lblMinBitrate, 150, 270, 2145, 225);
    sldrMinBitrate = new QSlider(Qt::Horizontal, frmVbr);
    sldrMinBitrate->setRange(0, 14);
    place(sldrMinBitrate, 120, 570, 2055, 225);
    lblMaxBitrate = new QLabel(QStringLiteral("MaxBitrate"), frmVbr);
    place(lblMaxBitrate, 150, 930, 2145, 225);
    sldrMaxBitrate = new QSlider(Qt::Horizontal, frmVbr);
    sldrMaxBitrate->setRange(0, 14);
    place(sldrMaxBitrate, 150, 1230, 2055, 225);

    frmQuality = new QGroupBox(QStringLiteral("Quality (Compression)"), this);
    place(frmQuality, 2445, 2595, 2355, 705);
    sldrQuality = new QSlider(Qt::Horizontal, frmQuality);
    sldrQuality->setRange(0, 1000);
    sldrQuality->setPageStep(50);
    place(sldrQuality, 90, 390, 2175, 225);

    cmdOk = new QPushButton(QStringLiteral("Ok"), this);
    cmdCancel = new QPushButton(QStringLiteral("Cancel"), this);
    cmdApply = new QPushButton(QStringLiteral("Apply"), this);
    place(cmdOk, 1575, 3465, 990, 360);
    place(cmdCancel, 2655, 3465, 990, 360);
    place(cmdApply, 3735, 3465, 990, 360);
    cmdOk->setDefault(true);

    // Names for assistive tools: what each list and slider sets, not its value nor its frame.
    NameCombo(cmbFrequency, frmFrequency->title());
    NameCombo(cmbChMode, frmChMode->title());
    sldrBitrate->setAccessibleName(QStringLiteral("Bitrate"));
    sldrMinBitrate->setAccessibleName(QStringLiteral("Minimum bitrate"));
    sldrMaxBitrate->setAccessibleName(QStringLiteral("Maximum bitrate"));
    sldrQuality->setAccessibleName(frmQuality->title());

    auto bitrateSlider = [this](QSlider* s, QLabel* label, OggBitrate which) {
        // The handler outlives this call, so it captures the two pointers and which by value;
        // references to the parameters would dangle by the time the signal came.
        connect(s, &QSlider::valueChanged, this, [s, label, which](int v) {
            const int kbps = kBitrateSteps[std::size_t(v)];
            label->setText(qs(OggBitrateCaption(which, kbps)));
            if (s->isSliderDown()) ui::showSliderTip(s, QString::number(kbps));
        });
    };
    bitrateSlider(sldrBitrate, lblBitrate, OggBitrate::Nominal);
    bitrateSlider(sldrMinBitrate, lblMinBitrate, OggBitrate::Min);
    bitrateSlider(sldrMaxBitrate, lblMaxBitrate, OggBitrate::Max);
    connect(sldrQuality, &QSlider::valueChanged, this, [this](int v) {
        // The tooltip is kept current for a pointer resting on the slider, while the tip beside
        // the thumb appears only during a drag.
        sldrQuality->setToolTip(qs(OggQualityTip(v)));
        if (sldrQuality->isSliderDown()) ui::showSliderTip(sldrQuality, qs(OggQualityTip(v)));
    });
    connect(chVbr, &QCheckBox::toggled, this, [this] { rules(); });
    connect(chQuality, &QCheckBox::toggled, this, [this] { rules(); });
    connect(cmdApply, &QPushButton::clicked, this, [this] { (void)ApplyOggSettings(); });
    connect(cmdOk, &QPushButton::clicked, this, [this] {
        if (ApplyOggSettings()) accept();
    });
    connect(cmdCancel, &QPushButton::clicked, this, &QDialog::reject);
}

void FrmOgg::Bind(DialogHost& host) {
    // Only the address is kept, so the host must stay alive for as long as Apply or Ok can be
    // pressed.
    host_ = &host;
    const OggControls c = BindOgg(host.Frequency(), host.Channels());
    cmbFrequency->setCurrentIndex(c.rateIndex);
    cmbChMode->setCurrentIndex(c.channelIndex);
    // All three sliders start from the one bitratePos. If a slider stands at 9 and is bound to 9
    // again, a single setValue(9) would emit nothing; going 9, 0, 9 emits twice and ends on the
    // caption for 9.
    for (QSlider* s : {sldrBitrate, sldrMinBitrate, sldrMaxBitrate}) {
        s->setValue(0);  // a change of value, so the captions follow
        s->setValue(c.bitratePos);
    }
    chVbr->setChecked(c.vbr);
    chQuality->setChecked(c.qualityMode);
    sldrQuality->setValue(c.quality);
    // Set directly as well, because setValue emits nothing when the slider already stands at
    // c.quality.
    sldrQuality->setToolTip(qs(OggQualityTip(c.quality)));
    // Needed even after the two setChecked calls, which emit toggled only if the state changes.
    rules();
}

// Gives slider positions, not kbit/s, and reads greyed-out widgets like the others, so ApplyOgg
// receives their values too, along with the vbr and qualityMode flags.
OggControls FrmOgg::Controls() const {
    OggControls c;
    c.rateIndex = cmbFrequency->currentIndex();
    c.channelIndex = cmbChMode->currentIndex();
    c.bitratePos = sldrBitrate->value();
    c.minBitratePos = sldrMinBitrate->value();
    c.maxBitratePos = sldrMaxBitrate->value();
    c.quality = sldrQuality->value();
    c.vbr = chVbr->isChecked();
    c.qualityMode = chQuality->isChecked();
    return c;
}

// The outcome depends on both boxes together, so a toggle of either one works out the whole set
// afresh. chVbr can itself be disabled here; its check mark stays and still counts in Controls.
void FrmOgg::rules() {
    const OggEnables e = OggRules(chVbr->isChecked(), chQuality->isChecked());
    chVbr->setEnabled(e.vbrBox);
    lblBitrate->setEnabled(e.nominal);
    sldrBitrate->setEnabled(e.nominal);
    // Disabling this frame takes the minimum and maximum sliders with it. The quality frame and
    // its slider have separate flags, so the slider can be off inside a frame that is on.
    frmVbr->setEnabled(e.vbrFrame);
    frmQuality->setEnabled(e.qualityFrame);
    sldrQuality->setEnabled(e.qualitySlider);
}

bool FrmOgg::ApplyOggSettings() {
    if (!host_) return false;
    const OggApply r = ApplyOgg(Controls(), *host_);
    if (r == OggApply::NotSaved) ReportSettingsNotSaved(this, host_->Settings().path());  // in force all the same
    // Only IncorrectFormat is a refusal. NotSaved has been reported by now and returns true, so Ok
    // still closes the dialog.
    if (r != OggApply::IncorrectFormat) return true;
    QMessageBox::critical(this, QApplication::applicationName(), QString::fromLatin1(ToText(OggApply::IncorrectFormat)));
    return false;
}

}  // namespace pl::dialogs
