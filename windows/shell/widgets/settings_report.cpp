#include "windows/shell/widgets/settings_report.h"

#include "windows/shell/widgets/shell_helpers.h"

#include "engine/shell/language.h"
#include "engine/shell/settings_location.h"

#include <QWidget>

namespace pl {
namespace {

SettingsNotSavedText& textHook() {
    static SettingsNotSavedText hook;
    return hook;
}

}  // namespace

void SetSettingsNotSavedText(SettingsNotSavedText text) { textHook() = std::move(text); }

QString SettingsNotSavedMessage(const std::filesystem::path& settingsPath) {
    const QString path = QString::fromStdString(settingsPath.string());
    if (textHook()) return textHook()(path);
    return Lang(kLangSettingsNotSaved).arg(path);
}

void ReportSettingsElsewhere(QWidget* owner, const QString& text) {
    if (SettingsUnusableFolder.empty()) return;
    ShowWarning(owner,
                QString(text).arg(QString::fromStdString(SettingsUnusableFolder), QString::fromStdString(SettingsFolder)));
}

void ReportSettingsNotSaved(QWidget* owner, const std::filesystem::path& settingsPath) {
    ShowWarning(owner, SettingsNotSavedMessage(settingsPath), owner ? owner->window()->windowTitle() : QString());
}

}  // namespace pl
