/*
 * Shows a running job's text and progress and passes on the user's wish to stop. Cancel, closing
 * and Escape all just clear the job's flag, which is held by reference and so must outlive the
 * dialog. The window stays open until the job takes it away.
 */
#include "windows/cutter/progress_dialog.h"

#include "engine/cutter/cutter_language.h"
#include "platform/text/rounding.h"
#include "windows/cutter/window_helpers.h"

#include <QCloseEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <cmath>

namespace pl::cutter {

ProgressDialog::ProgressDialog(KeepRunningFlag& keepRunning, QWidget* owner)
    : QDialog(owner, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      keepRunning_(keepRunning) {
    setModal(false);
    setFixedSize(TwipsToPixels(4575), TwipsToPixels(1695));
    setWindowTitle(cutter::Text(114));
    Label2 = new QLabel(this);
    Label2->setGeometry(Twips(120, 75, 4335, 615));
    Label2->setWordWrap(true);
    ProgressBar1 = new QProgressBar(this);
    ProgressBar1->setGeometry(Twips(120, 720, 4335, 255));
    ProgressBar1->setRange(0, 1000);
    ProgressBar1->setTextVisible(false);
    ProgressBar1->setAccessibleName(cutter::Text(114));
    Command1 = new QPushButton(cutter::Text(91), this);
    Command1->setGeometry(Twips(1440, 1200, 1695, 375));
    connect(Command1, &QPushButton::clicked, this, [this] { keepRunning_ = false; });
}

void ProgressDialog::SetText(const QString& text) { Label2->setText(text); }
QString ProgressDialog::Text() const { return Label2->text(); }

void ProgressDialog::SetPercent(double percent) {
    // The bar counts tenths of a percent, and values outside 0 to 100 are clamped. For example,
    // 45.67 is stored as 457, and Percent then returns 46.
    ProgressBar1->setValue(static_cast<int>(std::lround(std::clamp(percent, 0.0, 100.0) * 10)));
}
int ProgressDialog::Percent() const { return static_cast<int>(std::lround(ProgressBar1->value() / 10.0)); }

void ProgressDialog::closeEvent(QCloseEvent* e) {
    // Closing acts as Cancel; the job closes the dialog itself when it ends.
    keepRunning_ = false;
    // Ignoring the event keeps the window on screen while the job winds down.
    e->ignore();
}

// Escape arrives here; QDialog::reject is not called because it would hide the dialog at once.
void ProgressDialog::reject() { keepRunning_ = false; }

}  // namespace pl::cutter
