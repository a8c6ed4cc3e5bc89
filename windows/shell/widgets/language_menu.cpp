#include "windows/shell/widgets/language_menu.h"

#include "engine/shell/language.h"
#include "platform/text/rounding.h"
#include "windows/shell/widgets/deb.h"
#include "windows/shell/widgets/form1.h"
#include "windows/shell/widgets/settings_report.h"

#include <QAction>
#include <QFileInfo>
#include <QMenu>

namespace pl {

QMenu* AddLanguageMenu(QMenu* options, std::vector<QAction*>& items, const LanguageItemClick& onClick) {
    QMenu* menu = options->addMenu(QStringLiteral("Language"));
    QAction* first = menu->addAction(QStringLiteral("Option1"));
    first->setCheckable(true);
    QObject::connect(first, &QAction::triggered, first, [onClick] { onClick(0); });
    items.push_back(first);
    return menu;
}

void FillLanguageMenu(QMenu* menu, std::vector<QAction*>& items, const QString& folder, const LanguageItemClick& onClick) {
    const auto files = ListLanguageFiles(folder);
    QAction* separator = nullptr;
    for (QAction* a : menu->actions())
        if (a->isSeparator()) separator = a;
    for (std::size_t i = 0; i < files.size(); ++i) {
        if (i >= items.size()) {
            auto* item = new QAction(menu);
            item->setCheckable(true);
            menu->insertAction(separator, item);  // a null separator appends
            const int index = int(i);
            QObject::connect(item, &QAction::triggered, item, [onClick, index] { onClick(index); });
            items.push_back(item);
        }
        items[i]->setText(files[i].name);
        items[i]->setData(files[i].path);
        items[i]->setVisible(true);
    }
}

namespace {

// The English texts are in use after a refused file: the item of English.lng stands for them
// and its index is written. False when it could not be written; with no English item nothing is
// written and the settings keep what they held.
bool ShowEnglishInUse(const settings::SettingsFile& s, const std::vector<QAction*>& items) {
    int english = -1;
    for (std::size_t i = 0; i < items.size(); ++i)
        if (english < 0 && QFileInfo(items[i]->data().toString()).fileName() == QLatin1String("English.lng"))
            english = int(i);
    for (std::size_t i = 0; i < items.size(); ++i) items[i]->setChecked(int(i) == english);
    return english < 0 || s.Write(settings::key::Language, SignPlaceNumber(english));
}

}  // namespace

void ChooseLanguageAtLoad(const settings::SettingsFile& s, const QString& folder, const std::vector<QAction*>& items,
                          const LanguageFallback& fallback, QWidget* owner, const ApplyLanguageFile& apply) {
    std::string stored = s.Read(settings::key::Language);
    // A language taken now is written only once its file was accepted: a refused one must not
    // stand in the settings while the user reads why, nor after the program ends there.
    bool store = false;
    bool tellUnsaved = false;
    if (stored.empty()) {
        CloseStartPicture();
        Form1 chooser(folder, owner);
        if (chooser.exec() == QDialog::Accepted) {
            stored = chooser.chooser().okValue();
            store = tellUnsaved = true;
        } else {
            stored = fallback.value;
            // A fallback not written brings the chooser back next time, which is what it is for.
            store = fallback.store;
        }
    }
    bool saved = true;
    const auto index = settings::LanguageIndex(stored);
    if (index && *index >= 0 && *index < int(items.size())) {  // else the design captions stay
        items[std::size_t(*index)]->setChecked(true);
        if (!apply(items[std::size_t(*index)]->data().toString())) {
            saved = ShowEnglishInUse(s, items);
            tellUnsaved = true;
        } else if (store) {
            saved = s.Write(settings::key::Language, stored);
        }
    } else if (store) {
        saved = s.Write(settings::key::Language, stored);
    }
    if (!saved && tellUnsaved) ReportSettingsNotSaved(owner, s.path());
}

QString StoredLanguageFile(const settings::SettingsFile& s, const QString& folder) {
    const std::string stored = s.Read(settings::key::Language);
    if (stored.empty()) return {};
    const auto index = settings::LanguageIndex(stored);
    const auto files = ListLanguageFiles(folder);
    if (!index || *index < 0 || *index >= int(files.size())) return {};
    return files[std::size_t(*index)].path;
}

void ChooseLanguageItem(const settings::SettingsFile& s, const std::vector<QAction*>& items, int index,
                        const ApplyLanguageFile& apply, QWidget* owner) {
    if (index < 0 || index >= int(items.size())) return;
    items[std::size_t(index)]->setChecked(true);
    const bool inUse = apply(items[std::size_t(index)]->data().toString());
    for (std::size_t i = 0; i < items.size(); ++i)
        if (int(i) != index) items[i]->setChecked(false);
    // Written once the file was accepted, so a refused choice never reaches the settings.
    const bool saved = inUse ? s.Write(settings::key::Language, SignPlaceNumber(index)) : ShowEnglishInUse(s, items);
    if (!saved) ReportSettingsNotSaved(owner, s.path());
}

}  // namespace pl
