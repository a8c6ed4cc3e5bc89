/*
 * Lays out a read-only table for one WMA profile and fills it when the user picks an entry. The
 * entries come from the caller, while the details are looked up by row number alone, so the list
 * must keep the order WmaProfileInfoAt counts in. The value labels stay blank until the first
 * pick, and Ok just closes the dialog.
 */
#include "windows/shell/dialogs/frm_wma.h"

#include "windows/shell/dialogs/dialog_widgets.h"
#include "engine/shell/wma_profiles_info.h"
#include "windows/shell/widgets/accessible_combo.h"

#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QPushButton>

namespace pl::dialogs {

using ui::place;
using ui::qs;

FrmWMA::FrmWMA(const std::vector<std::string>& items, QWidget* owner)
    : QDialog(owner, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint) {
    InstallAccessibleComboNames();  // before any list exists: Qt keeps the first interface it makes
    setObjectName(QStringLiteral("frmWMA"));
    setWindowTitle(QStringLiteral("WMA Profiles information"));
    ui::fixAndCentre(this, 8055, 3210);

    auto* Label1 = new QLabel(QStringLiteral("Wma Profiles information :"), this);
    place(Label1, 120, 120, 2400, 285);
    Combo2 = new QComboBox(this);
    for (const auto& i : items) Combo2->addItem(QString::fromStdString(i));
    // Qt selects the first item added to an empty combo; without this a profile would seem chosen
    // beside a blank table.
    Combo2->setCurrentIndex(-1);
    place(Combo2, 2520, 90, 5400, 315);
    Label1->setBuddy(Combo2);
    NameCombo(Combo2, Label1->text());  // its name for assistive tools

    // The table: a shaded band of column heads, then one row per value.
    auto* band = new QFrame(this);
    band->setAutoFillBackground(true);
    band->setStyleSheet(QStringLiteral("background: #E0E0E0"));
    band->setFrameShape(QFrame::Box);
    place(band, 120, 600, 7815, 330);
    QFont bold = font();
    bold.setBold(true);
    const char* heads[] = {"Parameters", "Name", "Description"};
    const int headX[] = {180, 2760, 5100};
    for (int i = 0; i < 3; ++i) {
        // Made after the band, since later siblings are drawn on top; the other way round the
        // shading would cover the heads.
        auto* h = new QLabel(QString::fromLatin1(heads[i]), this);
        h->setFont(bold);
        place(h, headX[i], 630, 2300, 270);
    }
    const char* rows[] = {"Audio Bitrate", "Audio Channels", "Audio Frequency"};
    // Addresses of the member pointers, so the loop can store each new label in its member: row 2
    // fills Label12 at y 1050 + 840 = 1890.
    QLabel** values[] = {&Label10, &Label11, &Label12};
    for (int i = 0; i < 3; ++i) {
        auto* r = new QLabel(QString::fromLatin1(rows[i]), this);
        place(r, 180, 1050 + 420 * i, 1300, 285);
        *values[i] = new QLabel(this);
        place(*values[i], 1500, 1050 + 420 * i, 1150, 285);
    }
    // The lines run from 600 down to 2400, where the bottom line lies; the last x, 7935, is the
    // band's right edge (120 + 7815).
    for (int x : {120, 2700, 5040, 7935}) {
        auto* line = new QFrame(this);
        line->setFrameShape(QFrame::VLine);
        line->setFrameShadow(QFrame::Plain);
        place(line, x, 600, 15, 1800);
    }
    auto* bottom = new QFrame(this);
    bottom->setFrameShape(QFrame::HLine);
    bottom->setFrameShadow(QFrame::Plain);
    place(bottom, 120, 2400, 7815, 15);
    // Name and description wrap beside all three rows, from 1050 to 2350, so they end just above
    // the bottom line.
    Label9 = new QLabel(this);
    Label9->setWordWrap(true);
    Label9->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    place(Label9, 2760, 1050, 2220, 1300);
    Label8 = new QLabel(this);
    Label8->setWordWrap(true);
    Label8->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    place(Label8, 5100, 1050, 2780, 1300);

    cmdOk = new QPushButton(QStringLiteral("Ok"), this);
    place(cmdOk, 6840, 2640, 1095, 375);
    connect(cmdOk, &QPushButton::clicked, this, &QDialog::accept);
    // activated comes from the user's choice only, not from setCurrentIndex.
    connect(Combo2, &QComboBox::activated, this, &FrmWMA::Combo2_Click);
}

// A position outside the list, or one without profile details, leaves the values shown before
// untouched.
void FrmWMA::Combo2_Click(int position) {
    if (position < 0 || position >= Combo2->count()) return;
    const auto info = WmaProfileInfoAt(position);
    if (!info) return;
    Label10->setText(qs(info->bitrate));
    Label11->setText(qs(info->channels));
    Label12->setText(qs(info->frequency));
    Label9->setText(qs(info->name));
    Label8->setText(qs(info->description));
}

}  // namespace pl::dialogs
