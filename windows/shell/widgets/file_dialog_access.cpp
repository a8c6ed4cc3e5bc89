/*
 * Gives assistive tools their own view of the entry list in Qt's file dialog. Qt asks the factory
 * for an interface when the list is first queried; the list's interface then makes one child
 * interface per row, on demand, and registers it with Qt's accessibility cache. The ids of those
 * children sit in a QObject owned by the list, so they are taken out of the cache when the list
 * dies. Each child holds a persistent index and reads its text, place and state from the list when
 * asked.
 */
#include "windows/shell/widgets/file_dialog_access.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QCoreApplication>
#include <QFileDialog>
#include <QItemSelectionModel>
#include <QListView>
#include <QPersistentModelIndex>
#include <QPointer>

#include <vector>

namespace pl {

namespace {

// One entry of the list. Lives until the list's interface goes or the entry leaves the folder;
// all of it on the window's thread, as the list is.
class EntryAccessible : public QAccessibleInterface {
public:
    // The persistent index follows its row when others are inserted or removed before it, and
    // turns invalid once its own row is gone; isValid() and the clean-up in the list's interface
    // rest on that.
    EntryAccessible(QListView* list, const QModelIndex& index) : list_(list), index_(index) {}

    const QPersistentModelIndex& index() const { return index_; }

    bool isValid() const override { return list_ && index_.isValid(); }
    // An entry has no QObject behind it, so Qt can't find its interface by object; it is reached
    // by the id that registration returns.
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return list_ ? list_->window()->windowHandle() : nullptr; }
    QAccessibleInterface* parent() const override { return list_ ? QAccessible::queryAccessibleInterface(list_) : nullptr; }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QAccessibleInterface* focusChild() const override { return nullptr; }
    QAccessible::Role role() const override { return QAccessible::ListItem; }

    QString text(QAccessible::Text t) const override {
        if (!isValid()) return {};
        if (t == QAccessible::Name) return index_.data(Qt::DisplayRole).toString();
        if (t == QAccessible::Description) return index_.data(Qt::AccessibleDescriptionRole).toString();
        return {};
    }
    void setText(QAccessible::Text, const QString&) override {}

    QRect rect() const override {
        if (!isValid()) return {};
        const QRect r = list_->visualRect(index_);
        // visualRect() is in viewport coordinates, so the viewport, not the list with its frame,
        // does the mapping to the screen.
        return QRect(list_->viewport()->mapToGlobal(r.topLeft()), r.size());
    }

    QAccessible::State state() const override {
        QAccessible::State s;
        if (!isValid()) {
            s.invalid = true;
            return s;
        }
        s.selectable = true;
        s.focusable = true;
        s.selected = list_->selectionModel() && list_->selectionModel()->isSelected(index_);
        s.focused = list_->hasFocus() && list_->currentIndex() == index_;
        // An entry scrolled partly out still counts as visible; it takes no overlap at all with
        // the viewport, or a hidden list, to set this.
        s.invisible = !list_->isVisible() || !list_->visualRect(index_).intersects(list_->viewport()->rect());
        s.offscreen = s.invisible;
        return s;
    }

private:
    QPointer<QListView> list_;
    QPersistentModelIndex index_;
};

// The entries made for one list, taken out of the accessibility layer with the list. After the
// application has gone the layer removes them itself.
class Entries : public QObject {
public:
    explicit Entries(QListView* list) : QObject(list) {}
    ~Entries() override {
        if (!QCoreApplication::instance()) return;
        for (const QAccessible::Id id : ids) QAccessible::deleteAccessibleInterface(id);
    }
    std::vector<QAccessible::Id> ids;
};

// The list: its children are the rows under its root, in the column it shows.
class FolderListAccessible : public QAccessibleWidget {
public:
    // The holder becomes a child of the list, and the QPointer turns null when it goes, which is
    // why the methods below test entries_ before using it.
    explicit FolderListAccessible(QListView* list) : QAccessibleWidget(list, QAccessible::List), entries_(new Entries(list)) {}

    int childCount() const override {
        const QAbstractItemModel* model = list()->model();
        return model ? model->rowCount(list()->rootIndex()) : 0;
    }

    // Returns the same interface for a row as long as its entry stays, so a tool can compare and
    // keep what it got; a new one is made just when no kept entry has that index.
    QAccessibleInterface* child(int row) const override {
        const QAbstractItemModel* model = list()->model();
        if (!model || row < 0 || row >= childCount()) return nullptr;
        const QModelIndex index = model->index(row, list()->modelColumn(), list()->rootIndex());
        if (!index.isValid()) return nullptr;
        if (!entries_) return nullptr;
        // Must come before the search: it drops ids that no longer lead to an interface, and the
        // loop uses what it finds without a null test.
        forgetGoneEntries();
        for (const QAccessible::Id id : entries_->ids)
            if (auto* e = static_cast<EntryAccessible*>(QAccessible::accessibleInterface(id)); e->index() == index) return e;
        auto* entry = new EntryAccessible(list(), index);
        // Registration hands the interface to Qt's cache, which owns it from here; it is removed
        // by id, not with delete.
        entries_->ids.push_back(QAccessible::registerAccessibleInterface(entry));
        return entry;
    }

    // Looks only among entries already handed out and makes none; an entry of a folder no longer
    // shown gives -1, though its index may still be valid.
    int indexOfChild(const QAccessibleInterface* child) const override {
        if (!entries_) return -1;
        for (const QAccessible::Id id : entries_->ids) {
            auto* e = static_cast<const EntryAccessible*>(QAccessible::accessibleInterface(id));
            if (e && e == child)
                return e->isValid() && e->index().parent() == list()->rootIndex() ? e->index().row() : -1;
        }
        return -1;
    }

    // Takes screen coordinates; a point on empty space has no valid index and gives null. A hit
    // goes through child(), so it yields the interface a walk over the rows would.
    QAccessibleInterface* childAt(int x, int y) const override {
        const QPoint at = list()->viewport()->mapFromGlobal(QPoint(x, y));
        const QModelIndex index = list()->indexAt(at);
        return index.isValid() && index.parent() == list()->rootIndex() ? child(index.row()) : nullptr;
    }

    QAccessibleInterface* focusChild() const override {
        const QModelIndex current = list()->currentIndex();
        return list()->hasFocus() && current.isValid() && current.parent() == list()->rootIndex() ? child(current.row()) : nullptr;
    }

private:
    QListView* list() const { return static_cast<QListView*>(widget()); }

    // Entries that left the folder (or a folder left behind) are dropped as the list is read.
    void forgetGoneEntries() const {
        std::erase_if(entries_->ids, [this](QAccessible::Id id) {
            const auto* e = static_cast<const EntryAccessible*>(QAccessible::accessibleInterface(id));
            // After a move from folder A to folder B, the indexes of A may stay valid but their
            // parent is no longer the root, so they go too.
            if (e && e->isValid() && e->index().parent() == list()->rootIndex()) return false;
            if (e) QAccessible::deleteAccessibleInterface(id);
            return true;
        });
    }

    QPointer<Entries> entries_;  // the list's child
};

// Null means "not mine", and Qt goes on to its other factories, so other lists keep their usual
// interface.
QAccessibleInterface* folderListFactory(const QString&, QObject* object) {
    auto* list = qobject_cast<QListView*>(object);
    // Only the dialog's own list of entries, by the name Qt gives it.
    if (!list || list->objectName() != QLatin1String("listView") || !qobject_cast<QFileDialog*>(list->window())) return nullptr;
    return new FolderListAccessible(list);
}

}  // namespace

void InstallFileDialogAccess() { QAccessible::installFactory(folderListFactory); }  // once: Qt skips a repeat

}  // namespace pl
