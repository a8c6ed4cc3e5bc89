#pragma once

#include <QString>

#include <filesystem>
#include <functional>

class QWidget;

// Telling the user that a setting could not be written into the settings file. Both programs
// use it; each says it in its own language file's line.
namespace pl {

// The text for a settings file at `path`; the converter's line unless a program sets its own
// (the cutter keeps its texts in a file of its own).
using SettingsNotSavedText = std::function<QString(const QString& path)>;
void SetSettingsNotSavedText(SettingsNotSavedText text);
QString SettingsNotSavedMessage(const std::filesystem::path& settingsPath);

// A warning box over owner with that text (ShowWarning, titled as owner's window).
void ReportSettingsNotSaved(QWidget* owner, const std::filesystem::path& settingsPath);

// When the settings could not go where they belong (SettingsUnusableFolder), tells the user
// where they are kept instead, in `text` ("%1" the folder that could not be used, "%2" the one
// used), through the same box. Nothing when they are where they belong.
void ReportSettingsElsewhere(QWidget* owner, const QString& text);

}  // namespace pl
