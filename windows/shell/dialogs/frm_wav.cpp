/*
 * Shows the WAV format as three groups of radio buttons and turns them into a WavChoice and back.
 * The checked buttons hold the selection while the dialog is open; on Apply it is copied into
 * logic_, which answers whether the format was taken. The constructor shows a default WavChoice
 * with host_ still null, so Bind has to come before exec for the host's own values to appear.
 */
#include "windows/shell/dialogs/frm_wav.h"

#include "windows/shell/dialogs/dialog_widgets.h"

#include "windows/shell/widgets/settings_report.h"

#include <QButtonGroup>
#include <QGroupBox>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>

namespace pl::dialogs {

using ui::place;
using ui::qs;

namespace {

// Several columns fill downwards first. With 6 rows per column, x0 120 and width 1260, option 7
// lands in column 1, row 1, at x 1380 and y 525. The index i is also the button's place in the
// array that choice() and showChoice() use.
template <std::size_t N>
void fillGroup(QGroupBox* frame, std::array<QRadioButton*, N>& options, const std::array<std::string_view, N>& texts,
               bool (*grey)(int), int x0, int columns, int rowsPerColumn, int width) {
    auto* group = new QButtonGroup(frame);
    for (std::size_t i = 0; i < N; ++i) {
        options[i] = new QRadioButton(qs(texts[i]), frame);
        const int column = columns > 1 ? int(i) / rowsPerColumn : 0;
        const int row = columns > 1 ? int(i) % rowsPerColumn : int(i);
        place(options[i], x0 + column * width, 270 + row * 255, width - 60, 255);
        // Grey is only a text colour: the button stays enabled and can still be chosen.
        if (grey && grey(int(i))) options[i]->setStyleSheet(QStringLiteral("color: #808080"));
        group->addButton(options[i], int(i));
    }
}

bool greyChannel(int) { return false; }

}  // namespace

FrmWav::FrmWav(QWidget* owner) : QDialog(owner, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint) {
    setObjectName(QStringLiteral("frmWav"));
    setWindowTitle(QStringLiteral("Wav PCM Option format"));
    ui::fixAndCentre(this, 5055, 4050);

    auto* Frame1 = new QGroupBox(QStringLiteral("Sampling Frequency :"), this);
    place(Frame1, 120, 90, 2700, 1900);
    fillGroup(Frame1, Option1, kWavRateTexts, IsGreyWavRate, 120, 2, 6, 1260);
    auto* Frame2 = new QGroupBox(QStringLiteral("Channel Mode :"), this);
    place(Frame2, 2940, 90, 1995, 1000);
    fillGroup(Frame2, Option2, kWavChannelTexts, greyChannel, 120, 1, 2, 1800);
    auto* Frame3 = new QGroupBox(QStringLiteral("Bits per sample :"), this);
    place(Frame3, 120, 2070, 4815, 1300);
    fillGroup(Frame3, Option3, kWavBitsTexts, IsGreyWavBits, 120, 2, 4, 2340);

    Command2 = new QPushButton(QStringLiteral("Restore CD Audio default format"), this);
    place(Command2, 120, 3480, 3000, 420);
    Command1 = new QPushButton(QStringLiteral("Apply"), this);
    place(Command1, 3240, 3480, 1695, 420);
    Command1->setDefault(true);
    showChoice(WavChoice{});

    connect(Command1, &QPushButton::clicked, this, [this] {
        // Apply() takes no argument, so the checked buttons must reach logic_.choice first.
        logic_.choice = choice();
        if (logic_.Apply()) {
            // A format that was taken closes the dialog even when it could not be saved; the user
            // is only told.
            if (!logic_.saved() && host_) ReportSettingsNotSaved(this, host_->Settings().path());
            accept();
            return;
        }
        // A refusal leaves the dialog open with the buttons as they were, for another try.
        QMessageBox::warning(this, QString::fromStdString(host_ ? host_->WarningTitle() : std::string()), qs(kWavRefused));
    });
    connect(Command2, &QPushButton::clicked, this, [this] {
        logic_.Restore();
        showChoice(logic_.choice);
        if (!logic_.saved() && host_) ReportSettingsNotSaved(this, host_->Settings().path());
        accept();
    });
}

void FrmWav::Bind(DialogHost& host) {
    host_ = &host;
    logic_.Bind(host);
    showChoice(logic_.choice);
}

// Yields the index of the checked button in each group, or 0 when none is checked.
WavChoice FrmWav::choice() const {
    WavChoice c;
    auto first = [](const auto& options) {
        for (std::size_t i = 0; i < options.size(); ++i)
            if (options[i]->isChecked()) return int(i);
        return 0;
    };
    c.frequency = first(Option1);
    c.channel = first(Option2);
    c.bits = first(Option3);
    return c;
}

// The indices are used unchecked, so they must lie in 0..11, 0..1 and 0..7.
void FrmWav::showChoice(const WavChoice& c) {
    Option1[std::size_t(c.frequency)]->setChecked(true);
    Option2[std::size_t(c.channel)]->setChecked(true);
    Option3[std::size_t(c.bits)]->setChecked(true);
}

// accept() and reject() both end here; the closing step runs before QDialog hides the window and
// sets the result.
void FrmWav::done(int result) {
    logic_.Closing();
    QDialog::done(result);
}

}  // namespace pl::dialogs
