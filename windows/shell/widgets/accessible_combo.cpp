#include "windows/shell/widgets/accessible_combo.h"
#include "windows/shell/widgets/file_dialog_access.h"

#include <QAbstractItemView>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QComboBox>
#include <QEvent>
#include <QFileDialog>
#include <QLabel>
#include <QItemSelectionModel>
#include <QLineEdit>

#include <algorithm>
#include <utility>

namespace pl {

namespace {

QString currentValue(const QComboBox* combo) {
    if (combo->isEditable() && combo->lineEdit()) return combo->lineEdit()->text();
    // With no item chosen the box paints its placeholder ("(no genre)"): tools read what it shows.
    if (combo->currentIndex() < 0) return combo->placeholderText();
    return combo->currentText();
}

// The list's current item reads as selected even while the popup is closed (Qt syncs the list
// only when it opens). Only the selection moves: moving the list's current item would make the
// box report it as highlighted.
void selectCurrentItem(const QComboBox* combo) {
    QAbstractItemView* list = combo->view();
    QItemSelectionModel* selection = list ? list->selectionModel() : nullptr;
    if (!selection) return;
    const QModelIndex item = combo->model()->index(combo->currentIndex(), combo->modelColumn(), combo->rootModelIndex());
    const QModelIndexList now = selection->selectedIndexes();
    if (item.isValid() ? now == QModelIndexList{item} : now.isEmpty()) return;
    if (item.isValid())
        selection->select(item, QItemSelectionModel::ClearAndSelect);
    else
        selection->clearSelection();
}

// Qt's own file dialog shows its folder and filter boxes beside labels that do not name them as
// their buddies: the label's text (translated with Qt's texts) is the box's name.
QString fileDialogLabel(const QComboBox* combo) {
    static constexpr std::pair<const char*, const char*> kLabels[] = {{"lookInCombo", "lookInLabel"},
                                                                      {"fileTypeCombo", "fileTypeLabel"}};
    const auto* dialog = qobject_cast<const QFileDialog*>(combo->parentWidget());
    if (!dialog) return {};
    for (const auto& [box, label] : kLabels) {
        if (combo->objectName() != QLatin1String(box)) continue;
        const auto* l = dialog->findChild<const QLabel*>(QLatin1String(label), Qt::FindDirectChildrenOnly);
        if (!l) return {};
        QString text = l->text();
        // A mnemonic's sign is not read ("&&" stands for one "&").
        for (qsizetype i = text.indexOf(QLatin1Char('&')); i >= 0 && i < text.size(); i = text.indexOf(QLatin1Char('&'), i + 1))
            text.remove(i, 1);
        return text;
    }
    return {};
}

// Announces every change of a box's value as a text change, with the text it had and the text
// it has, whoever made it: on the box's own signals, and, for a change the program made with
// them blocked, when the box next paints. A box that was hidden takes its value silently when
// shown, since nothing of it was heard before. Lives on the box's thread, as the box does.
class ValueWatcher : public QObject {
public:
    explicit ValueWatcher(QComboBox* combo) : QObject(combo), combo_(combo), heard_(currentValue(combo)) {
        selectCurrentItem(combo);
        combo->installEventFilter(this);
        connect(combo, &QComboBox::currentIndexChanged, this, [this] { changed(); });
        connect(combo, &QComboBox::currentTextChanged, this, [this] { changed(); });  // typed into an editable box
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == combo_ && event->type() == QEvent::Show) {
            heard_ = currentValue(combo_);
            selectCurrentItem(combo_);
        } else if (watched == combo_ && event->type() == QEvent::Paint) {
            changed();
        }
        return false;
    }

private:
    void changed() {
        selectCurrentItem(combo_);
        const QString now = currentValue(combo_);
        if (now == heard_) return;
        QAccessibleTextUpdateEvent event(combo_, 0, std::exchange(heard_, now), now);
        QAccessible::updateAccessibility(&event);
    }

    QComboBox* combo_;
    QString heard_;  // the value tools were last told
};

void watchCombo(QComboBox* combo) {
    if (combo->property("pl_value_watched").toBool()) return;
    combo->setProperty("pl_value_watched", true);
    new ValueWatcher(combo);  // the box owns it
}

// Qt's own combo box interface less its name rule: the list and the edit line as children, the
// popup as its action, and the current text as read-only text (the Linux bridge carries no
// value for a combo box).
class NamedComboAccessible : public QAccessibleWidget, public QAccessibleTextInterface {
public:
    explicit NamedComboAccessible(QComboBox* combo) : QAccessibleWidget(combo, QAccessible::ComboBox) {
        watchCombo(combo);
    }

    void* interface_cast(QAccessible::InterfaceType t) override {
        if (t == QAccessible::TextInterface) return static_cast<QAccessibleTextInterface*>(this);
        return QAccessibleWidget::interface_cast(t);
    }

    QString text(QAccessible::Text t) const override {
        const QString value = currentValue(combo());
        if (t == QAccessible::Value) return value;
        if (t == QAccessible::Name) {
            QString name = QAccessibleWidget::text(t);  // its own name, else its buddy label's
            if (name.isEmpty()) name = fileDialogLabel(combo());
            return name.isEmpty() ? value : name;
        }
        return QAccessibleWidget::text(t);
    }

    // The text: the current value, read only, no selection; the cursor stays at its start.
    QString text(int start, int end) const override {
        const QString value = currentValue(combo());
        if (end < 0 || end > value.size()) end = int(value.size());
        start = std::clamp(start, 0, end);
        return value.mid(start, end - start);
    }
    int characterCount() const override { return int(currentValue(combo()).size()); }
    int cursorPosition() const override { return 0; }
    void setCursorPosition(int) override {}
    void selection(int, int* start, int* end) const override { *start = *end = 0; }
    int selectionCount() const override { return 0; }
    void addSelection(int, int) override {}
    void removeSelection(int) override {}
    void setSelection(int, int, int) override {}
    QRect characterRect(int) const override { return {}; }
    int offsetAtPoint(const QPoint&) const override { return -1; }
    void scrollToSubstring(int, int) override {}
    QString attributes(int, int* start, int* end) const override {
        *start = 0;
        *end = characterCount();
        return {};
    }
    int childCount() const override { return combo()->isEditable() ? 2 : 1; }
    QAccessibleInterface* child(int index) const override {
        if (index == 0) {
            selectCurrentItem(combo());  // items added or chosen while the box's signals were blocked
            return QAccessible::queryAccessibleInterface(combo()->view());
        }
        if (index == 1 && combo()->isEditable()) return QAccessible::queryAccessibleInterface(combo()->lineEdit());
        return nullptr;
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        if (!child) return -1;
        if (child->object() == combo()->view()) return 0;
        if (combo()->isEditable() && child->object() == combo()->lineEdit()) return 1;
        return -1;
    }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        s.expandable = true;
        s.expanded = combo()->view()->isVisible();
        s.editable = combo()->isEditable();
        return s;
    }
    QStringList actionNames() const override {
        return QStringList{showMenuAction(), pressAction()} + QAccessibleWidget::actionNames();
    }
    QString localizedActionDescription(const QString& action) const override {
        if (action == showMenuAction() || action == pressAction()) return QComboBox::tr("Open the combo box selection popup");
        return QAccessibleWidget::localizedActionDescription(action);
    }
    void doAction(const QString& action) override {
        if (action == showMenuAction() || action == pressAction()) {
            if (combo()->view()->isVisible())
                combo()->hidePopup();
            else
                combo()->showPopup();
            return;
        }
        QAccessibleWidget::doAction(action);
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }

private:
    QComboBox* combo() const { return static_cast<QComboBox*>(object()); }
};

QAccessibleInterface* comboFactory(const QString& className, QObject* object) {
    if (className != QLatin1String("QComboBox") || !object || !object->isWidgetType()) return nullptr;
    auto* combo = qobject_cast<QComboBox*>(object);
    return combo ? new NamedComboAccessible(combo) : nullptr;
}

}  // namespace

void InstallAccessibleComboNames() {
    QAccessible::installFactory(comboFactory);  // once: Qt skips a repeat
    InstallFileDialogAccess();                  // the list beside the file dialog's boxes
}

void NameCombo(QComboBox* combo, const QString& name) {
    InstallAccessibleComboNames();
    combo->setAccessibleName(name);
    watchCombo(combo);
}

}  // namespace pl
