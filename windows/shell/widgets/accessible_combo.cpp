#include "windows/shell/widgets/accessible_combo.h"

#include <QAbstractItemView>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QComboBox>
#include <QItemSelectionModel>
#include <QLineEdit>

#include <algorithm>
#include <utility>

namespace pl {

namespace {

QString currentValue(const QComboBox* combo) {
    return combo->isEditable() && combo->lineEdit() ? combo->lineEdit()->text() : combo->currentText();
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

// Every change of the current text (keys, mouse, the program) is announced as a text change
// of the box, since its name is its label and assistive tools read the value as its text.
void watchCombo(QComboBox* combo) {
    if (combo->property("pl_value_watched").toBool()) return;
    combo->setProperty("pl_value_watched", true);
    selectCurrentItem(combo);
    QObject::connect(combo, &QComboBox::currentIndexChanged, combo, [combo] { selectCurrentItem(combo); });
    QObject::connect(combo, &QComboBox::currentTextChanged, combo, [combo, shown = currentValue(combo)]() mutable {
        const QString now = currentValue(combo);
        if (now == shown) return;
        QAccessibleTextUpdateEvent event(combo, 0, std::exchange(shown, now), now);
        QAccessible::updateAccessibility(&event);
    });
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
            const QString name = QAccessibleWidget::text(t);  // its own name, else its label's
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

void InstallAccessibleComboNames() { QAccessible::installFactory(comboFactory); }  // once: Qt skips a repeat

void NameCombo(QComboBox* combo, const QString& name) {
    InstallAccessibleComboNames();
    combo->setAccessibleName(name);
    watchCombo(combo);
}

}  // namespace pl
