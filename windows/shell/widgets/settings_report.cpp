/*
 * Builds and shows the warnings about settings that could not be saved or had to go to another
 * folder. A message starts from a program's own text hook or, without one, the converter's
 * language line; the reason of the last failed write is then appended and ShowWarning puts it up.
 * The two hooks are process-wide state, set together.
 */
#include "windows/shell/widgets/settings_report.h"

#include "windows/shell/widgets/shell_helpers.h"

#include "engine/shell/converter_text_lines.h"
#include "engine/shell/language.h"
#include "engine/shell/reason_language.h"
#include "platform/profile/private_profile.h"
#include "engine/shell/settings_location.h"

#include <QWidget>

namespace pl {
namespace {

SettingsNotSavedText& textHook() {
    static SettingsNotSavedText hook;
    return hook;
}
SettingsReasonText& reasonHook() {
    static SettingsReasonText hook;
    return hook;
}

QString converterReason(const std::string& reason) {
    static constexpr ReasonLines kLines{kLangOwnWords,   kLangFileMissing, kLangNotRegularFile, kLangNoReadPermission,
                                        kLangCannotOpen, kLangDiskFull,    kLangFileTooLarge};
    return ReasonInLanguage(reason, kLines, &Lang);
}

}  // namespace

void SetSettingsNotSavedText(SettingsNotSavedText text, SettingsReasonText reason) {
    textHook() = std::move(text);
    // Without a reason function the converter's lines step in, so reasonHook can be called
    // whenever textHook is set.
    reasonHook() = reason ? std::move(reason) : SettingsReasonText(&converterReason);
}

QString WithSettingsFailure(QString message, const std::filesystem::path& settingsPath,
                            const SettingsReasonText& reason) {
    // An empty why returns the message as it came, with no trailing line break.
    if (const std::string why = LastIniWriteFailure(settingsPath); !why.empty())
        message += QLatin1Char('\n') + reason(why);
    return message;
}

QString SettingsNotSavedMessage(const std::filesystem::path& settingsPath) {
    const QString path = QString::fromStdString(settingsPath.string());
    if (textHook()) return WithSettingsFailure(textHook()(path), settingsPath, reasonHook());
    return WithSettingsFailure(Lang(kLangSettingsNotSaved).arg(path), settingsPath, &converterReason);
}

void ReportSettingsElsewhere(QWidget* owner, const QString& text) {
    if (SettingsUnusableFolder.empty()) return;
    // Both folders go into one arg call, so a "%2" inside the first folder's name is not taken for
    // a place marker.
    ShowWarning(owner,
                QString(text).arg(QString::fromStdString(SettingsUnusableFolder), QString::fromStdString(SettingsFolder)));
}

void ReportSettingsNotSaved(QWidget* owner, const std::filesystem::path& settingsPath) {
    // Without an owner the title is empty, and ShowWarning's box then takes the product's name.
    ShowWarning(owner, SettingsNotSavedMessage(settingsPath), owner ? owner->window()->windowTitle() : QString());
}

}  // namespace pl
