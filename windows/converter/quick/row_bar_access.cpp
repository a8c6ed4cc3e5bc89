/*
 * Builds an accessibility tree for bars that exist only as paint. Assistive tools ask Qt for the
 * layer's interface, the factory makes a LayerInterface, and that hands out one BarInterface per
 * row through RowBarLayer::bar(). A bar holds a row number, not data, and looks the rest up in the
 * list's model when asked. bars_ is indexed by row: entries are filled on demand and cut from the
 * end when rows go. The model's dataChanged signal drives the value and description announcements,
 * so the list must have its model before the layer is built.
 */
#include "windows/converter/quick/row_bar_access.h"

#include "windows/converter/quick/quick_widgets.h"

#include "engine/shell/language.h"

#include <QAccessibleValueInterface>
#include <QAccessibleWidget>
#include <QEvent>
#include <QPointer>
#include <QTreeView>
#include <QWindow>

#include <algorithm>

namespace pl::quick {

namespace {

// One row's bar.
class BarInterface : public QAccessibleInterface, public QAccessibleValueInterface {
public:
    // Bound to a row number, not to a file: once row 0 of three is removed, bar 0 speaks for the
    // former row 1.
    BarInterface(RowBarLayer* layer, int row) : layer_(layer), row_(row) {}

    // A tool can ask questions after the row or the layer has gone, so the getters that touch the
    // model check this first; layer_ turns null by itself when the layer is destroyed.
    bool isValid() const override { return layer_ && row_ < layer_->rows(); }
    // No QObject stands behind a bar, so Qt cannot clean it up along with an object; the layer
    // deletes it by its id.
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return layer_ ? layer_->window()->windowHandle() : nullptr; }
    QAccessibleInterface* parent() const override { return layer_ ? QAccessible::queryAccessibleInterface(layer_) : nullptr; }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QAccessibleInterface* focusChild() const override { return nullptr; }
    QAccessible::Role role() const override { return QAccessible::ProgressBar; }

    QString text(QAccessible::Text t) const override {
        if (!isValid()) return {};
        switch (t) {
        case QAccessible::Name: return cell(1).data(Qt::DisplayRole).toString();
        case QAccessible::Description: return cell(QuickListModel::kProgressColumn).data(Qt::AccessibleDescriptionRole).toString();
        case QAccessible::Value: return QString::number(qRound(value())) + QStringLiteral(" %");
        default: return {};
        }
    }
    void setText(QAccessible::Text, const QString&) override {}

    QRect rect() const override {
        if (!isValid()) return {};
        QTreeView* list = layer_->list();
        const QRect r = list->visualRect(cell(QuickListModel::kProgressColumn));
        // visualRect answers in viewport coordinates, but accessibility wants screen ones: a cell
        // at (200, 40) in a viewport whose corner is at (300, 500) on the screen starts at (500,
        // 540).
        return QRect(list->viewport()->mapToGlobal(r.topLeft()), r.size());
    }

    QAccessible::State state() const override {
        QAccessible::State s;
        if (!isValid()) {
            s.invalid = true;
            return s;
        }
        QTreeView* list = layer_->list();
        const QRect r = list->visualRect(cell(QuickListModel::kProgressColumn));
        s.invisible = !list->isVisible() || !r.intersects(list->viewport()->rect());
        s.offscreen = s.invisible;
        s.readOnly = true;
        return s;
    }

    void* interface_cast(QAccessible::InterfaceType type) override {
        return type == QAccessible::ValueInterface ? static_cast<QAccessibleValueInterface*>(this) : nullptr;
    }

    // QAccessibleValueInterface: read only.
    QVariant currentValue() const override { return value(); }
    void setCurrentValue(const QVariant&) override {}
    QVariant maximumValue() const override { return 100.0; }
    QVariant minimumValue() const override { return 0.0; }
    QVariant minimumStepSize() const override { return 0.1; }

private:
    QModelIndex cell(int column) const { return layer_->list()->model()->index(row_, column); }
    double value() const {
        // The model answers kBarRole per row, so column 0 serves as well as the bar's own.
        return isValid() ? std::clamp(cell(0).data(QuickListModel::kBarRole).toDouble(), 0.0, 100.0) : 0.0;
    }

    QPointer<RowBarLayer> layer_;
    int row_;
};

// The layer: a group holding the bars, one per row.
class LayerInterface : public QAccessibleWidget {
public:
    explicit LayerInterface(RowBarLayer* layer) : QAccessibleWidget(layer, QAccessible::Grouping) {}
    RowBarLayer* layer() const { return static_cast<RowBarLayer*>(widget()); }

    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Name) return Lang(74);  // "Progress"
        return QAccessibleWidget::text(t);
    }
    int childCount() const override { return layer()->rows(); }
    QAccessibleInterface* child(int index) const override {
        return index >= 0 && index < childCount() ? layer()->bar(index) : nullptr;
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        // Asking for bar(i) makes the bars passed on the way, so a search registers each row up to
        // the match.
        for (int i = 0; i < childCount(); ++i)
            if (layer()->bar(i) == child) return i;
        return -1;
    }
    QAccessibleInterface* childAt(int x, int y) const override {
        for (int i = 0; i < childCount(); ++i)
            if (QAccessibleInterface* b = layer()->bar(i); b->rect().contains(x, y)) return b;
        return nullptr;
    }
};

QAccessibleInterface* layerFactory(const QString& key, QObject* object) {
    // Qt calls the factory with the object's class name, then with those of its base classes; null
    // passes the question on.
    if (key == QLatin1String("pl::quick::RowBarLayer"))
        if (auto* layer = qobject_cast<RowBarLayer*>(object)) return new LayerInterface(layer);
    return nullptr;
}

}  // namespace

// A sibling of the list, because stackUnder needs both widgets to have the same parent.
RowBarLayer::RowBarLayer(QTreeView* list) : QWidget(list->parentWidget()), list_(list) {
    static const bool installed = [] {
        QAccessible::installFactory(&layerFactory);
        return true;
    }();
    (void)installed;
    setObjectName(QStringLiteral("RowBars"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
    setGeometry(list->geometry());
    stackUnder(list);
    list->installEventFilter(this);
    QAbstractItemModel* model = list->model();
    // When rowsRemoved fires the model has its new count, so just the surplus at the end goes:
    // three bars with row 0 removed leave bars 0 and 1. What shifted between them is announced by
    // the dataChanged that QuickListModel sends next.
    connect(model, &QAbstractItemModel::rowsRemoved, this, [this] { dropBarsFrom(rows()); });
    connect(model, &QAbstractItemModel::modelReset, this, [this] { dropBarsFrom(0); });
    // A bar tells assistive tools of its value at each change, of its reason only when that
    // changed (a row reports its progress once per percent).
    connect(model, &QAbstractItemModel::dataChanged, this, [this](const QModelIndex& first, const QModelIndex& last) {
        if (!QAccessible::isActive()) return;
        for (int row = first.row(); row <= last.row() && row < int(bars_.size()); ++row) {
            // No id means nobody has asked for this bar yet, so there is no one to tell and no
            // reason to make it.
            if (!bars_[std::size_t(row)].id) continue;
            QAccessibleInterface* b = bar(row);
            QAccessibleValueChangeEvent value(b, b->valueInterface()->currentValue());
            QAccessible::updateAccessibility(&value);
            QString description = b->text(QAccessible::Description);
            QString& told = bars_[std::size_t(row)].described;
            if (description == told) continue;
            told = std::move(description);
            QAccessibleEvent described(b, QAccessible::DescriptionChanged);
            QAccessible::updateAccessibility(&described);
        }
    });
}

RowBarLayer::~RowBarLayer() { dropBarsFrom(0); }

int RowBarLayer::rows() const { return list_->model() ? list_->model()->rowCount() : 0; }

QAccessibleInterface* RowBarLayer::bar(int row) {
    if (row < 0 || row >= rows()) return nullptr;
    // Rows skipped get empty entries: a first request for row 4 makes five entries, of which just
    // the last is registered.
    if (bars_.size() <= std::size_t(row)) bars_.resize(std::size_t(row) + 1);
    QAccessible::Id& id = bars_[std::size_t(row)].id;
    // Registering hands the interface to Qt, which keeps it until dropBarsFrom deletes it by this
    // id.
    if (!id) id = QAccessible::registerAccessibleInterface(new BarInterface(this, row));
    return QAccessible::accessibleInterface(id);
}

void RowBarLayer::dropBarsFrom(int row) {
    while (int(bars_.size()) > std::max(row, 0)) {
        if (const QAccessible::Id id = bars_.back().id) QAccessible::deleteAccessibleInterface(id);
        bars_.pop_back();
    }
}

bool RowBarLayer::eventFilter(QObject* watched, QEvent* event) {
    // The layer keeps the list's place, so the bars' group lies where the list is.
    if (watched == list_ && (event->type() == QEvent::Move || event->type() == QEvent::Resize)) setGeometry(list_->geometry());
    if (watched == list_ && (event->type() == QEvent::Show || event->type() == QEvent::Hide)) setVisible(list_->isVisible());
    return QWidget::eventFilter(watched, event);
}

}  // namespace pl::quick
