/*
 * Keeps the last reason as a result rather than as text, so it can be worded again in the current
 * language; shown_ holds the exact message, so that a later one from elsewhere is recognised and
 * left alone.
 */
#include "windows/converter/shared/last_reason_bar.h"

#include "engine/road/road_reason_text.h"

#include <QMainWindow>
#include <QStatusBar>
#include <QStatusTipEvent>

namespace pl {

LastReasonBar::LastReasonBar(QMainWindow* window) : window_(window) { window->installEventFilter(this); }

void LastReasonBar::show(const QString& rowName, const road::RoadResult& result) {
    reason_ = Reason{rowName, result};
    showReason();
}

void LastReasonBar::retranslate() {
    if (!shown_.isEmpty() && window_->statusBar()->currentMessage() == shown_) showReason();
}

void LastReasonBar::showReason() {
    if (!reason_) return;
    const QString text = road::ReasonText(reason_->result);
    shown_ = reason_->rowName.isEmpty() ? text : reason_->rowName + QStringLiteral(" - ") + text;
    window_->statusBar()->showMessage(shown_);
}

bool LastReasonBar::eventFilter(QObject* watched, QEvent* event) {
    // Returning true stops the blank tip before the window clears its status bar; tips with text
    // pass through.
    if (watched == window_ && event->type() == QEvent::StatusTip && static_cast<QStatusTipEvent*>(event)->tip().isEmpty())
        return true;
    return QObject::eventFilter(watched, event);
}

}  // namespace pl
