/*
 * Holds the user's choice as a list position: the constructor may preset it without enabling Ok, a
 * click on a valid index sets both, and okValue turns it into text.
 */
#include "engine/shell/language_chooser.h"

#include "platform/text/rounding.h"

namespace pl {

LanguageChooser::LanguageChooser(std::vector<LanguageFileEntry> files) : items_(std::move(files)) {
    for (std::size_t i = 0; i < items_.size(); ++i) {
        if (items_[i].name == QLatin1String("English")) {
            selected_ = int(i);
            break;
        }
    }
}

void LanguageChooser::click(int index) {
    if (index < 0 || index >= int(items_.size())) return;
    selected_ = index;
    okEnabled_ = true;
}

std::string LanguageChooser::okValue() const { return SignPlaceNumber(selected_.value_or(0)); }

}  // namespace pl
