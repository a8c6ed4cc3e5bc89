/*
 * Finds the cutter's texts by id and matches the stored language choice to a language file, with
 * English as the fallback.
 */
#include "engine/cutter/cutter_language.h"

#include "platform/profile/private_profile.h"
#include "engine/shell/language.h"
#include "engine/shell/settings_location.h"

namespace pl::cutter {

QString Text(int id) {
    // The choice is made for each id: if 150 lines are loaded, id 120 comes from them and id 180
    // from the built-in English texts.
    if (id >= 0 && id < LanguageLineCount()) return LanguageLines[id];
    if (id >= 0 && id < kCutterLanguageIds) return QString::fromUtf8(kCutterEnglishTexts[std::size_t(id)]);
    return QString();
}

std::string LanguageFileForValue(const std::string& value) {
    for (const CutterLanguage& l : kCutterLanguages)
        if (value == l.value) return l.file;
    return "English.lng";
}

const CutterLanguage& LanguageOfFile(const std::string& file) {
    for (const CutterLanguage& l : kCutterLanguages)
        if (file == l.file) return l;
    return kCutterLanguages[0];
}

StartupLanguage ChooseStartupLanguage(const std::filesystem::path& settingsPath) {
    const std::string value = ReadIniString(settingsPath, "Lang", "Val");
    // An unknown value also loads English, but only an empty one asks for "English" to be stored.
    return {LanguageFileForValue(value), value.empty()};
}

QString CutterLanguageFolder() { return LanguageFolder(); }

}  // namespace pl::cutter
