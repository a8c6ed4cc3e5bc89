#pragma once

#include "engine/shell/language.h"

#include <optional>
#include <string>
#include <vector>

namespace pl {

// What the first-start language chooser decides, without its widgets: the list of language
// files with "English" preselected, Ok enabled only once the user has clicked an item, and the
// index to store (with its leading blank) on Ok; it is stored by the caller once its file was
// accepted. Closing the chooser any other way chooses nothing.
class LanguageChooser {
public:
    explicit LanguageChooser(std::vector<LanguageFileEntry> files);

    const std::vector<LanguageFileEntry>& items() const { return items_; }
    std::optional<int> selected() const { return selected_; }
    bool okEnabled() const { return okEnabled_; }

    // A click on item index (also on the one already selected) selects it and enables Ok.
    void click(int index);

    // The [LANGUE] VALUE text that Ok chooses: the selected position, or 0 when none is
    // selected, with a blank in front (" 0", " 1").
    std::string okValue() const;

    // The selection moved without a click (arrow keys): Ok stays as it was.
    void select(int index);

private:
    std::vector<LanguageFileEntry> items_;
    std::optional<int> selected_;
    bool okEnabled_ = false;
};

}  // namespace pl
