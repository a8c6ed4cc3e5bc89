#include "windows/shell/widgets/settings_report.h"

#include "engine/shell/language.h"
#include "engine/shell/product.h"
#include "engine/shell/settings_location.h"

#include <QMessageBox>
#include <QWidget>

namespace pl {
namespace {

SettingsNotSavedText& textHook() {
    static SettingsNotSavedText hook;
    return hook;
}

SettingsNotSavedShower& showHook() {
    static SettingsNotSavedShower hook;
    return hook;
}

}  // namespace

void SetSettingsNotSavedText(SettingsNotSavedText text) { textHook() = std::move(text); }

QString SettingsNotSavedMessage(const std::filesystem::path& settingsPath) {
    const QString path = QString::fromStdString(settingsPath.string());
    if (textHook()) return textHook()(path);
    return Lang(kLangSettingsNotSaved).arg(path);
}

void SetSettingsNotSavedShower(SettingsNotSavedShower show) { showHook() = std::move(show); }

void ReportSettingsElsewhere(QWidget* owner, const QString& text) {
    if (SettingsUnusableFolder.empty()) return;
    const QString told =
        QString(text).arg(QString::fromStdString(SettingsUnusableFolder), QString::fromStdString(SettingsFolder));
    if (showHook()) {
        showHook()(owner, told);
        return;
    }
    QMessageBox::warning(owner, QString::fromLatin1(kProductName), told);
}

void ReportSettingsNotSaved(QWidget* owner, const std::filesystem::path& settingsPath) {
    const QString text = SettingsNotSavedMessage(settingsPath);
    if (showHook()) {
        showHook()(owner, text);
        return;
    }
    const QString title = owner && !owner->window()->windowTitle().isEmpty() ? owner->window()->windowTitle()
                                                                              : QString::fromLatin1(kProductName);
    QMessageBox::warning(owner, title, text);
}

}  // namespace pl
