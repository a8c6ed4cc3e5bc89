#include "windows/cutter/caption_fit.h"

#include <QAbstractButton>
#include <QFontMetrics>
#include <QLabel>
#include <QWidget>

#include <algorithm>

namespace pl::cutter {

namespace {

constexpr double kFloorPoints = 6.5;
// Marks a tooltip this code set, so a tooltip of the window's own is never taken away.
constexpr char kFitTip[] = "plFitTip";

// The label's own face, remembered before the first shrink so every new text starts from it.
QFont BaseFont(QLabel* label) {
    const QVariant base = label->property("plBaseFont");
    if (base.isValid()) return base.value<QFont>();
    label->setProperty("plBaseFont", label->font());
    return label->font();
}

void SetFitTip(QLabel* label, const QString& tip) {
    const bool ours = label->property(kFitTip).toBool();
    if (!tip.isEmpty()) {
        label->setToolTip(tip);
        label->setProperty(kFitTip, true);
    } else if (ours) {
        label->setToolTip(QString());
        label->setProperty(kFitTip, false);
    }
}

template <class Fits>
QFont ShrinkUntil(QFont f, Fits fits) {
    while (!fits(f) && f.pointSizeF() - 0.5 >= kFloorPoints) f.setPointSizeF(f.pointSizeF() - 0.5);
    return f;
}

}  // namespace

void FitLabelText(QLabel* label, const QString& text) {
    const int width = label->contentsRect().width() - 2 * label->margin() - label->indent() * (label->indent() > 0);
    const QFont f = ShrinkUntil(BaseFont(label), [&](const QFont& face) {
        return QFontMetrics(face).horizontalAdvance(text) <= width;
    });
    label->setFont(f);
    const QFontMetrics m(f);
    // An assistive tool reads the whole text, not a shortened one.
    label->setAccessibleName(text);
    if (m.horizontalAdvance(text) <= width) {
        label->setText(text);
        SetFitTip(label, QString());
        return;
    }
    // Shrinking is not enough: the usual face, shortened, reads better than a tiny one.
    label->setFont(BaseFont(label));
    label->setText(QFontMetrics(BaseFont(label)).elidedText(text, Qt::ElideRight, width));
    SetFitTip(label, text);
}

void FitWrappedLabelText(QLabel* label, const QString& text) {
    const QRect box = label->contentsRect();
    const int flags = int(label->alignment()) | Qt::TextWordWrap;
    const QFont f = ShrinkUntil(BaseFont(label), [&](const QFont& face) {
        const QRect need = QFontMetrics(face).boundingRect(QRect(0, 0, box.width(), 100000), flags, text);
        return need.width() <= box.width() && need.height() <= box.height();
    });
    label->setFont(f);
    label->setText(text);
    SetFitTip(label, text);
}

void NamePictureButtons(QWidget* root) {
    for (QAbstractButton* b : root->findChildren<QAbstractButton*>()) {
        // A caption of signs alone ("...", a play glyph) says nothing when read aloud.
        const QString caption = b->text();
        if (std::any_of(caption.begin(), caption.end(), [](QChar c) { return c.isLetterOrNumber(); })) continue;
        // Parts of a compound control (the arrows of an up-down) take the whole control's tip.
        QString tip;
        for (QWidget* w = b; w && w != root && tip.isEmpty(); w = w->parentWidget()) tip = w->toolTip();
        b->setAccessibleName(tip);
    }
}

}  // namespace pl::cutter
