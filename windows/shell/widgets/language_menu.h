#pragma once

#include "engine/shell/settings_catalogue.h"

#include <QString>
#include <functional>
#include <string>
#include <vector>

class QAction;
class QMenu;
class QWidget;

// The Language submenu of the converter windows. items[i] is the checkable item of the i-th file
// of ListLanguageFiles (sorted by name, so a stored index names the same file in every window)
// and holds that file's path as its data; [LANGUE] VALUE stores the chosen index.
namespace pl {

// What a click on item index runs; the window answers with ChooseLanguageItem.
using LanguageItemClick = std::function<void(int index)>;
// Loads a language file and sets the window's captions; false when the file was refused and the
// English texts are in use instead.
using ApplyLanguageFile = std::function<bool(const QString& path)>;

// Adds the submenu "Language" to options with the design's one item ("Option1", checkable) as
// items[0]; its click runs onClick(0).
QMenu* AddLanguageMenu(QMenu* options, std::vector<QAction*>& items, const LanguageItemClick& onClick);

// One item per language file of folder. The items there are keep their place; new ones go
// before the menu's last separator (at its end when it has none) and run onClick(i).
void FillLanguageMenu(QMenu* menu, std::vector<QAction*>& items, const QString& folder, const LanguageItemClick& onClick);

// What the load takes when the chooser closes without a choice, and whether it is written (one
// not written brings the chooser back at the next start).
struct LanguageFallback {
    std::string value;
    bool store = false;
};

// The language at load. With none stored, the start picture closes and the chooser (modal over
// owner) asks first; its choice is written once its file was accepted, and one the file could
// not keep still counts for this start, the user told, in that language, that it was not saved.
// The item of the stored index is ticked and its file applied; an index without an item leaves
// the design captions. A file refused for its line count: see ChooseLanguageItem.
void ChooseLanguageAtLoad(const settings::SettingsFile& s, const QString& folder, const std::vector<QAction*>& items,
                          const LanguageFallback& fallback, QWidget* owner, const ApplyLanguageFile& apply);

// The file of the language stored in s, one of folder's language files as the menu lists them;
// "" when none is stored or no file has that index.
QString StoredLanguageFile(const settings::SettingsFile& s, const QString& folder);

// A click on item index: ticks the item, applies its file, unticks the others, then stores the
// index; when it could not be stored, tells the user over owner (in the new language). Nothing
// for an index without an item. When the item's file is refused and English is used, the menu
// and the settings show English: its item is ticked and its index stored (with no English item,
// none is ticked and the settings keep what they held). The refused index is never stored.
void ChooseLanguageItem(const settings::SettingsFile& s, const std::vector<QAction*>& items, int index,
                        const ApplyLanguageFile& apply, QWidget* owner);

}  // namespace pl
