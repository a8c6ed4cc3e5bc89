/*
 * Builds labels and turns reasons and file names into sentences in the user's language. Reasons
 * arrive as plain strings and are matched by their exact wording; SettingsNotSavedText reuses
 * ReasonText to explain its failure.
 */
#include "windows/cutter/window_helpers.h"

#include <QStringList>

#include "engine/cutter/cutter_language.h"
#include "engine/shell/reason_language.h"
#include "windows/shell/widgets/settings_report.h"
#include "platform/sound/audio_player.h"
#include "platform/sound/audio_record.h"

#include <QLabel>

namespace pl::cutter {

// The parent owns the label and deletes it; the caller must not.
QLabel* MakeLabel(QWidget* parent, const QRect& r, const QString& text) {
    auto* l = new QLabel(text, parent);
    l->setGeometry(r);
    return l;
}

QString SoundReason(const std::string& why) {
    if (why == sound::kNoSoundOutput) return Text(kCutterNoSoundOutput);
    if (why == sound::kNoSoundInput) return Text(kCutterNoSoundInput);
    if (why == sound::kServerNoAnswer) return Text(kCutterServerNoAnswer);
    // The texts from kCutterSoundReasons on must stand in the same order as kSoundReasons, since
    // one index serves both: entry 2 there takes text kCutterSoundReasons + 2.
    for (int i = 0; i < int(std::size(sound::kSoundReasons)); ++i)
        if (why == sound::kSoundReasons[i]) return Text(kCutterSoundReasons + i);
    return Q(why);
}

QString ReasonText(const std::string& why) {
    static constexpr ReasonLines kLines{kCutterOwnWords,         kCutterFileMissing, kCutterNotRegularFile,
                                        kCutterNoReadPermission, kCutterCannotOpen,  kCutterDiskFull,
                                        kCutterFileTooLarge};
    return ReasonInLanguage(why, kLines, &Text);
}

QString FreeNamesText(const std::vector<std::pair<std::string, std::string>>& chosenAndWritten,
                      const std::vector<std::pair<std::string, std::string>>& takenBefore) {
    QStringList lines;
    // Both names go into one arg() call, which fills the places in a single pass. Chained calls
    // would take a "%2" inside a file name for a place to fill.
    for (const auto& [own, written] : takenBefore) lines << Text(kCutterSavedBesideTakenName).arg(Q(own), Q(written));
    for (const auto& [chosen, written] : chosenAndWritten)
        lines << Text(kCutterSavedUnderFreeName).arg(Q(chosen), Q(written));
    return lines.join(QLatin1Char('\n'));
}

QString SettingsNotSavedText(const std::filesystem::path& settingsPath) {
    return WithSettingsFailure(Text(kCutterSettingsNotSaved).arg(QString::fromStdString(settingsPath.string())),
                               settingsPath, &ReasonText);
}

}  // namespace pl::cutter
