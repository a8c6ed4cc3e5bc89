#pragma once

#include <QString>

class QLabel;
class QWidget;

// Captions that come from language files differ in length; these keep each one readable in the
// place the window gives it.
namespace pl::cutter {

// Shows `text` whole on a one-line label: the label's face shrinks (down to a floor) until the
// text fits its width; when even the floor is too big, the text is elided in the label's own
// face and the whole text becomes its tooltip and its name read aloud.
void FitLabelText(QLabel* label, const QString& text);

// The same for a word-wrapped label: the face shrinks until the wrapped text fits the label's box.
void FitWrappedLabelText(QLabel* label, const QString& text);

// Gives every button under `root` that shows only a picture its tooltip as accessible name, so
// an assistive tool reads what a pointer would show. Run again after the tooltips change.
void NamePictureButtons(QWidget* root);

}  // namespace pl::cutter
