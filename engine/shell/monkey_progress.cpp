/*
 * Turns the encoder's progress values into percentages and draws them on whichever view is
 * registered, then lets Qt handle pending events; without a view only the drawing is left out.
 */
#include "engine/shell/monkey_progress.h"

#include "platform/text/rounding.h"

#include <QCoreApplication>
#include <algorithm>

namespace pl {

namespace {
QuickProgressView* quickView = nullptr;
BatchProgressBar* batchBar = nullptr;

void pumpOnce() {
    if (QCoreApplication::instance()) QCoreApplication::processEvents();
}
}  // namespace

int ConvertingRow = 0;

void SetQuickProgressView(QuickProgressView* view) { quickView = view; }
void SetBatchProgressBar(BatchProgressBar* bar) { batchBar = bar; }

int MonkeyProgress(int value) {
    int percent = MonkeyPercent(value);
    if (quickView) {
        QString label = QString::number(percent) + QLatin1String(" %");
        // The label doubles as the memory of what was drawn last: further calls within the same
        // percent skip all three setters, while events are still pumped below.
        if (quickView->percentLabel() != label) {
            quickView->setImageWidthTwips((quickView->frameWidthTwips() - 60) * percent / 100);
            quickView->setPercentLabel(label);
            quickView->setRowBarValue(ConvertingRow - 1, percent == 0 ? 1 : percent);
        }
    }
    pumpOnce();
    return 0;
}

int MonkeyProgressBatch(int value) {
    int percent = MonkeyPercent(value);
    if (batchBar) batchBar->SetValue(percent);
    pumpOnce();
    return 0;
}

}  // namespace pl
