/*
 * Keeps the full text of a control within reach when its place is too small or shows only a
 * picture. The two widgets shorten the text only while painting, so text() stays whole, and put
 * the full text in the tip.
 */
#include "windows/shell/widgets/control_text.h"

#include <QAbstractButton>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionFrame>

namespace pl {

void SetPictureButtonText(QAbstractButton* button, const QString& text) {
    button->setText(text);
    button->setToolTip(text);
}

SummaryBox::SummaryBox(QWidget* parent) : QLineEdit(parent) {
    setReadOnly(true);
    // Also runs when the program sets the text; moving the cursor to 0 keeps the start of a long
    // text in view.
    connect(this, &QLineEdit::textChanged, this, [this](const QString& text) {
        setToolTip(text);
        setCursorPosition(0);
    });
}

void SummaryBox::paintEvent(QPaintEvent* event) {
    QStyleOptionFrame opt;
    initStyleOption(&opt);
    QRect area = style()->subElementRect(QStyle::SE_LineEditContents, &opt, this);
    const QMargins margins = textMargins();
    area = area.marginsRemoved(margins).adjusted(2, 0, -2, 0);  // the line edit's own side gap
    const QString full = text();
    // With the focus the ordinary line edit paints, so the user can scroll and select in the whole
    // text.
    if (hasFocus() || fontMetrics().horizontalAdvance(full) <= area.width()) {
        QLineEdit::paintEvent(event);
        return;
    }
    QPainter p(this);
    style()->drawPrimitive(QStyle::PE_PanelLineEdit, &opt, &p, this);
    p.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::Text));
    p.drawText(area, Qt::AlignLeft | Qt::AlignVCenter, fontMetrics().elidedText(full, Qt::ElideRight, area.width()));
}

ElidedLabel::ElidedLabel(QWidget* parent) : QLabel(parent) {
    setWordWrap(false);
    setTextFormat(Qt::PlainText);
}

// The plain label would ask for the width of its whole text and keep a layout from making it
// narrower.
QSize ElidedLabel::minimumSizeHint() const { return {fontMetrics().horizontalAdvance(QStringLiteral("...")), QLabel::minimumSizeHint().height()}; }

void ElidedLabel::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const QRect area = contentsRect();
    const QString shown = fontMetrics().elidedText(text(), Qt::ElideRight, area.width());
    // Decided at each paint, because a resize can change whether the text fits.
    setToolTip(shown == text() ? QString() : text());
    p.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::WindowText));
    p.drawText(area, int(alignment()), shown);
}

}  // namespace pl
