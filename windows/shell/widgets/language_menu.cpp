#include "windows/shell/widgets/language_menu.h"

#include "engine/shell/language.h"
#include "platform/text/rounding.h"
#include "windows/shell/widgets/deb.h"
#include "windows/shell/widgets/form1.h"
#include "windows/shell/widgets/settings_report.h"

#include <QAction>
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

void ChooseLanguageAtLoad(const settings::SettingsFile& s, const QString& folder, const std::vector<QAction*>& items,
                          const LanguageFallback& fallback, QWidget* owner, const ApplyLanguageFile& apply) {
    std::string stored = s.Read(settings::key::Language);
    bool notSaved = false;
    if (stored.empty()) {
        CloseStartPicture();
        Form1 chooser(s, folder, owner);
        const bool chosen = chooser.exec() == QDialog::Accepted;
        stored = s.Read(settings::key::Language);
        if (stored.empty() && chosen) {
            stored = chooser.chooser().okValue();
            notSaved = true;
        } else if (stored.empty()) {
            stored = fallback.value;
            // A fallback not written brings the chooser back next time, which is what it is for.
            if (fallback.store) (void)s.Write(settings::key::Language, stored);
        }
    }
    const auto index = settings::LanguageIndex(stored);
    if (index && *index >= 0 && *index < int(items.size())) {  // else the design captions stay
        items[std::size_t(*index)]->setChecked(true);
        apply(items[std::size_t(*index)]->data().toString());
    }
    if (notSaved) ReportSettingsNotSaved(owner, s.path());
}

void ChooseLanguageItem(const settings::SettingsFile& s, const std::vector<QAction*>& items, int index,
                        const ApplyLanguageFile& apply, QWidget* owner) {
    if (index < 0 || index >= int(items.size())) return;
    const bool saved = s.Write(settings::key::Language, SignPlaceNumber(index));
    items[std::size_t(index)]->setChecked(true);
    apply(items[std::size_t(index)]->data().toString());
    for (std::size_t i = 0; i < items.size(); ++i)
        if (int(i) != index) items[i]->setChecked(false);
    if (!saved) ReportSettingsNotSaved(owner, s.path());
}

}  // namespace pl
