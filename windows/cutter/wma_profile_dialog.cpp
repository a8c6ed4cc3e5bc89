/*
 * Lets the user step through WMA profiles, with each step applied to the writer, stored in the
 * settings and reported to the window at once. The constructor runs one such step itself to fill
 * the format line, so the callback is already called before the constructor returns. The writer is
 * held by reference and must outlive the dialog.
 */
#include "windows/cutter/wma_profile_dialog.h"

#include "engine/cutter/output_format.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

namespace pl::cutter {

WmaProfileDialog::WmaProfileDialog(QWidget* owner, dialogs::FormatWriter& writer, settings::SettingsFile file,
                                   int profiles, std::function<void()> changed)
    : QDialog(owner), writer_(writer), file_(std::move(file)), changed_(std::move(changed)) {
    setWindowTitle(QStringLiteral("WMA Options"));
    auto* frame = new QGroupBox(QStringLiteral("WMA Format"), this);
    txtWMAFormatString = new QLineEdit(frame);
    txtWMAFormatString->setReadOnly(true);
    txtWMAFormatString->setMinimumWidth(4305 / 15);
    udWMAProfile = new QSpinBox(frame);
    udWMAProfile->setRange(1, std::max(1, profiles));
    auto* row = new QHBoxLayout(frame);
    row->addWidget(txtWMAFormatString, 1);
    row->addWidget(udWMAProfile);
    cmdOk = new QPushButton(QStringLiteral("Ok"), this);
    auto* all = new QVBoxLayout(this);
    all->addWidget(frame);
    all->addWidget(cmdOk, 0, Qt::AlignRight);
    // The design's 5535 twips wide; tall enough for the desktop's font.
    setMinimumWidth(5535 / 15);
    all->setSizeConstraint(QLayout::SetFixedSize);
    // Nothing is left to store here, and closing the dialog another way does not undo the steps
    // taken.
    connect(cmdOk, &QPushButton::clicked, this, [this] {
        if (changed_) changed_();
        accept();
    });

    (void)writer_.SetFormatWMA(39);
    const int stored = CutWmaProfile(file_);
    // A stored number beyond the range falls back to 39, which the spin box cuts to its maximum:
    // with 20 profiles, a stored 30 ends as 20.
    udWMAProfile->setValue(stored <= udWMAProfile->maximum() ? stored : 39);
    // Called by hand because the signal is connected only further down; setValue alone would leave
    // the format line empty.
    step(udWMAProfile->value());
    saved_ = true;  // the opening stores what was there: nothing the user chose is lost
    connect(udWMAProfile, &QSpinBox::valueChanged, this, [this](int p) { step(p); });
}

void WmaProfileDialog::step(int profile) {
    // One failure stays on record: a later step that is stored does not set saved_ back to true.
    if (ChooseWmaProfile(profile, file_, writer_) == settings::Choice::NotSaved) saved_ = false;
    const std::string text = writer_.FormatString();
    txtWMAFormatString->setText(QString::fromStdString(text.empty() ? writer_.LastError() : text));
    if (changed_) changed_();
}

}  // namespace pl::cutter
