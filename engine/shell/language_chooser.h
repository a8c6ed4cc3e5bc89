#pragma once

#include "engine/shell/language.h"

#include <optional>
#include <string>
#include <vector>

namespace pl {

// What the first-start language chooser decides, without its widgets: the list of language
// files with "English" preselected, Ok enabled only once the user has chosen an item, and the
// index to store (with its leading blank) on Ok; it is stored by the caller once its file was
// accepted. Closing the chooser any other way chooses nothing.
class LanguageChooser {
public:
    explicit LanguageChooser(std::vector<LanguageFileEntry> files);

    const std::vector<LanguageFileEntry>& items() const { return items_; }
    std::optional<int> selected() const { return selected_; }
    bool okEnabled() const { return okEnabled_; }

    // The user's choice of item index (a click, also on the one already selected, a key that
    // moves or takes the selection, an assistive tool's selection) selects it and enables Ok.
    void click(int index);

    // The [LANGUE] VALUE text that Ok chooses: the selected position, or 0 when none is
    // selected, with a blank in front (" 0", " 1").
    std::string okValue() const;

private:
    std::vector<LanguageFileEntry> items_;
    std::optional<int> selected_;
    bool okEnabled_ = false;
};

}  // namespace pl
