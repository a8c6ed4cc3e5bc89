#pragma once

#include "engine/shell/language.h"
#include "engine/shell/settings_catalogue.h"

#include <optional>
#include <string>
#include <vector>

namespace pl {

// What the first-start language chooser decides, without its widgets: the list of language
// files with "English" preselected, Ok enabled only once the user has clicked an item, and the
// stored index (with its leading blank) on Ok. Closing the chooser any other way stores nothing.
class LanguageChooser {
public:
    explicit LanguageChooser(std::vector<LanguageFileEntry> files);

    const std::vector<LanguageFileEntry>& items() const { return items_; }
    std::optional<int> selected() const { return selected_; }
    bool okEnabled() const { return okEnabled_; }

    // A click on item index (also on the one already selected) selects it and enables Ok.
    void click(int index);

    // The [LANGUE] VALUE text that Ok writes: the selected position, or 0 when none is
    // selected, with a blank in front (" 0", " 1").
    std::string okValue() const;

    // The selection moved without a click (arrow keys): Ok stays as it was.
    void select(int index);

    // Ok: writes [LANGUE] VALUE. Ignored (Refused) while Ok is disabled; NotSaved when the file
    // could not be written (the choice, okValue(), still counts for this start).
    settings::Choice accept(const settings::SettingsFile& settings) const;

private:
    std::vector<LanguageFileEntry> items_;
    std::optional<int> selected_;
    bool okEnabled_ = false;
};

}  // namespace pl
