#pragma once

#include <QRect>
#include <QString>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "platform/text/rounding.h"

class QLabel;
class QWidget;

// Small helpers the cutter's windows share.
namespace pl::cutter {

// Our strings are UTF-8.
inline QString Q(const std::string& s) { return QString::fromStdString(s); }

// A place and size given in twips, in pixels.
inline QRect Twips(int x, int y, int w, int h) {
    return QRect(TwipsToPixels(x), TwipsToPixels(y), TwipsToPixels(w), TwipsToPixels(h));
}

// A label on `parent` at `r`.
QLabel* MakeLabel(QWidget* parent, const QRect& r, const QString& text = QString());

// Why sound cannot be played or recorded, in the user's language; a sound component's own words
// follow as they are.
QString SoundReason(const std::string& why);

// A reader's, writer's or file check's reason in the user's language where it is in the
// platform's own words; a path and a library's or the system's words stay as they are.
QString ReasonText(const std::string& why);

// One line per output that went under the next free name because another file took its name
// while the job ran (the name chosen, the name written), and before those one per output whose
// own name was taken when the job began (`takenBefore`, alike), in the user's language; empty
// for none.
QString FreeNamesText(const std::vector<std::pair<std::string, std::string>>& chosenAndWritten,
                      const std::vector<std::pair<std::string, std::string>>& takenBefore = {});

// "The settings could not be saved in <path>." and, on a line of its own, why, when it is known.
QString SettingsNotSavedText(const std::filesystem::path& settingsPath);

}  // namespace pl::cutter
