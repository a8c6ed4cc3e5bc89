#pragma once

// What assistive tools read as the name of a combo box. Qt on this platform announces a combo
// box by its current text, so "128" or "44 100 Hz" says nothing of what is chosen; with this
// installed, a combo box's name is its accessible name (or its label's text, when a label names
// it as its buddy or, in Qt's own file dialog, stands beside it); its current text is its value
// and its read-only text, every change of which is announced with the old and the new text,
// whoever made it, and the list's current item reads as selected.

class QComboBox;
class QString;

namespace pl {

// Once per program, after the application object exists (later calls do nothing); installs
// InstallFileDialogAccess too.
void InstallAccessibleComboNames();

// Installs the above, names `combo` and announces its changes from now on.
void NameCombo(QComboBox* combo, const QString& name);

}  // namespace pl
