#pragma once

// Texts of controls that show less than they say: picture buttons, whose caption is their tip,
// and summary boxes, whose text may be longer than the box.

#include <QLabel>
#include <QLineEdit>
#include <QString>

class QAbstractButton;

namespace pl {

// A picture button's tip is also its caption, so assistive tools read it (the picture alone is
// shown).
void SetPictureButtonText(QAbstractButton* button, const QString& text);

// A read-only box for a one-line summary. text() stays whole; a text too long for the box is
// shown with an ellipsis and whole in the tip.
class SummaryBox : public QLineEdit {
public:
    explicit SummaryBox(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

// A one-line label whose text may be longer than its place: text() stays whole, the label shows
// it with an ellipsis and whole in the tip.
class ElidedLabel : public QLabel {
public:
    explicit ElidedLabel(QWidget* parent = nullptr);
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
};

}  // namespace pl
