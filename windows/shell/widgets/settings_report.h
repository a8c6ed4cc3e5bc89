#pragma once

#include <QString>

#include <filesystem>
#include <functional>
#include <string>

class QWidget;

// Telling the user that a setting could not be written into the settings file. Both programs
// use it; each says it in its own language file's line.
namespace pl {

// The text for a settings file at `path`, and a reason handed up from below in the user's
// language; the converter's lines unless a program sets its own (the cutter keeps its texts in a
// file of its own).
using SettingsNotSavedText = std::function<QString(const QString& path)>;
using SettingsReasonText = std::function<QString(const std::string& reason)>;
void SetSettingsNotSavedText(SettingsNotSavedText text, SettingsReasonText reason);
// That text, then on a line of its own why the file's last write failed, when it is known.
QString SettingsNotSavedMessage(const std::filesystem::path& settingsPath);
// `message`, then on a line of its own why the settings file's last write failed, in the words
// of `reason`, when it is known.
QString WithSettingsFailure(QString message, const std::filesystem::path& settingsPath,
                            const SettingsReasonText& reason);

// A warning box over owner with that text (ShowWarning, titled as owner's window).
void ReportSettingsNotSaved(QWidget* owner, const std::filesystem::path& settingsPath);

// When the settings could not go where they belong (SettingsUnusableFolder), tells the user
// where they are kept instead, in `text` ("%1" the folder that could not be used, "%2" the one
// used), through the same box. Nothing when they are where they belong.
void ReportSettingsElsewhere(QWidget* owner, const QString& text);

}  // namespace pl
