#pragma once

#include <QString>

// Qt's own texts (the standard buttons of a question, the file and folder dialogs) in the
// windows' language.
namespace pl {

// Puts Qt's translations for code ("fr", "pt_BR"), from the system's Qt translations, in place
// of the ones put before; "en", an empty code or one without Qt translations leaves Qt's texts
// English. Widgets already shown are told of the change and retranslate. Returns whether
// translations are in force.
bool UseQtTexts(const QString& code);

}  // namespace pl
