/*
 * Builds the AAC settings form and carries its values between the widgets and the settings file.
 * Fill has FillAacControls turn the settings into list indexes, a slider value and flags, and
 * shows those; Controls reads the widgets back into the same AacControls. OK passes that to
 * WriteAacKeys, while Cancel closes without writing. The lists are filled from the kAac arrays in
 * order, so an index stands for the same entry in both directions.
 */
#include "windows/shell/dialogs/frm_aac.h"

#include "windows/shell/dialogs/dialog_widgets.h"

#include "windows/shell/widgets/settings_report.h"
#include "windows/shell/widgets/accessible_combo.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QStyle>

namespace pl::dialogs {

using ui::place;
using ui::qs;

// The dialog keeps its own SettingsFile made from file and holds no reference to the caller's
// object. Nothing is read from it here: the form shows no settings until Fill is called.
FrmAAC::FrmAAC(const settings::SettingsFile& file, QWidget* owner)
    : QDialog(owner, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint), file_(file) {
    InstallAccessibleComboNames();  // before any list exists: Qt keeps the first interface it makes
    setObjectName(QStringLiteral("frmAAC"));
    setWindowTitle(QStringLiteral("AAC Encoder Option"));
    ui::fixAndCentre(this, 5400, 4290);
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::white);
    setPalette(pal);

    auto* strip = new QWidget(this);
    place(strip, 0, 0, 5400, 600);
    auto* icon = new QLabel(strip);
    icon->setPixmap(style()->standardIcon(QStyle::SP_MediaVolume).pixmap(24, 24));
    place(icon, 120, 120, 480, 480);
    auto* title = new QLabel(QStringLiteral("AAC Settings"), strip);
    QFont f(QStringLiteral("Arial"));
    f.setPointSize(18);
    f.setBold(true);
    title->setFont(f);
    place(title, 720, 60, 4000, 500);

    auto* frame = new QGroupBox(QStringLiteral("Settings :"), this);
    place(frame, 120, 660, 5160, 3000);
    // Ties Option4 and Option3 together, so that checking one clears the other. Option1 and
    // Option2 get the same from Qt's default for radio buttons under one parent, being alone in
    // the ADTS box.
    auto* modes = new QButtonGroup(this);
    Option4 = new QRadioButton(QStringLiteral("Quality :"), frame);
    place(Option4, 120, 300, 1400, 285);
    Slider1 = new QSlider(Qt::Horizontal, frame);
    Slider1->setRange(kAacQualityMin, kAacQualityMax);
    Slider1->setSingleStep(1);
    Slider1->setPageStep(5);
    Slider1->setTickInterval(10);
    Slider1->setTickPosition(QSlider::TicksBelow);
    place(Slider1, 1560, 270, 2900, 360);
    Label4 = new QLabel(QStringLiteral("250"), frame);
    place(Label4, 4560, 300, 500, 285);
    Option3 = new QRadioButton(QStringLiteral("Average Bitrate (kbits/s) :"), frame);
    place(Option3, 120, 720, 2400, 285);
    modes->addButton(Option4);
    modes->addButton(Option3);
    Combo1 = new QComboBox(frame);
    for (auto t : kAacBitrates) Combo1->addItem(qs(t));
    place(Combo1, 2640, 690, 1200, 315);

    auto* profile = new QLabel(QStringLiteral("Profile :"), frame);
    place(profile, 120, 1170, 1200, 285);
    Combo2 = new QComboBox(frame);
    for (auto t : kAacProfiles) Combo2->addItem(qs(t));
    place(Combo2, 1440, 1140, 1800, 315);
    auto* band = new QLabel(QStringLiteral("Bandwidth (Hz) :"), frame);
    place(band, 120, 1590, 1300, 285);
    Combo3 = new QComboBox(frame);
    for (auto t : kAacBandwidths) Combo3->addItem(qs(t));
    place(Combo3, 1440, 1560, 1200, 315);

    auto* adts = new QGroupBox(QStringLiteral("ADTS"), frame);
    place(adts, 3480, 1080, 1560, 900);
    Option1 = new QRadioButton(QStringLiteral("MPEG-2"), adts);
    place(Option1, 120, 270, 1300, 285);
    Option2 = new QRadioButton(QStringLiteral("MPEG-4"), adts);
    place(Option2, 120, 570, 1300, 285);
    Option1->setChecked(true);

    Check3 = new QCheckBox(QStringLiteral("Allow temporal noise shaping (TNS)"), frame);
    place(Check3, 120, 2070, 4000, 285);
    Check2 = new QCheckBox(QStringLiteral("Use LFE"), frame);
    place(Check2, 120, 2370, 2000, 285);
    Check4 = new QCheckBox(QStringLiteral("Allow Midside"), frame);
    place(Check4, 120, 2670, 2000, 285);

    Command1 = new QPushButton(QStringLiteral("OK"), this);
    place(Command1, 2880, 3780, 1140, 375);
    Command2 = new QPushButton(QStringLiteral("Cancel"), this);
    place(Command2, 4140, 3780, 1140, 375);
    Command1->setDefault(true);

    // Names for assistive tools: what each list and the slider set, not their values nor the
    // frame around them.
    Slider1->setAccessibleName(QStringLiteral("Quality"));
    NameCombo(Combo1, QStringLiteral("Average Bitrate (kbits/s)"));
    NameCombo(Combo2, QStringLiteral("Profile"));
    NameCombo(Combo3, QStringLiteral("Bandwidth (Hz)"));

    connect(Slider1, &QSlider::valueChanged, this, [this](int v) { Label4->setText(QString::number(v)); });
    connect(Command1, &QPushButton::clicked, this, [this] {
        // A failed write is reported, yet the dialog still closes as accepted, so its result does
        // not tell the caller whether the file changed.
        if (!WriteAacKeys(file_, Controls())) ReportSettingsNotSaved(this, file_.path());
        accept();
    });
    connect(Command2, &QPushButton::clicked, this, &QDialog::reject);
}

void FrmAAC::Fill(const settings::AacSettings& a) {
    const AacControls c = FillAacControls(a);
    (c.qualityMode ? Option4 : Option3)->setChecked(true);
    Slider1->setValue(c.quality);
    // valueChanged stays silent when the slider already stands at c.quality, so the label is set
    // here as well; otherwise it could keep the 250 it was created with.
    Label4->setText(QString::number(c.quality));
    // An index of -1 leaves a list with nothing chosen, and Controls would then hand the same -1
    // back.
    Combo1->setCurrentIndex(c.bitrateIndex);
    Combo2->setCurrentIndex(c.profileIndex);
    Combo3->setCurrentIndex(c.bandwidthIndex);
    (c.mpeg4 ? Option2 : Option1)->setChecked(true);
    Check3->setChecked(c.tns);
    Check2->setChecked(c.lfe);
    Check4->setChecked(c.midSide);
}

// One button of each radio pair is enough, as the other is its opposite. Before Fill neither
// Option4 nor Option3 is checked, and qualityMode then reads false, just as it does for average
// bitrate.
AacControls FrmAAC::Controls() const {
    AacControls c;
    c.qualityMode = Option4->isChecked();
    c.quality = Slider1->value();
    c.bitrateIndex = Combo1->currentIndex();
    c.profileIndex = Combo2->currentIndex();
    c.bandwidthIndex = Combo3->currentIndex();
    c.mpeg4 = Option2->isChecked();
    c.tns = Check3->isChecked();
    c.lfe = Check2->isChecked();
    c.midSide = Check4->isChecked();
    return c;
}

}  // namespace pl::dialogs
