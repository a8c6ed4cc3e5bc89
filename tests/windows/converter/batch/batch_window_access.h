#pragma once

// The tests' way into the little batch window state no control shows, and their ways to find
// and click the window's controls as a user's tools do.

#include <stdexcept>
#include <string>
#include <vector>

#include <QApplication>
#include <QContextMenuEvent>
#include <QMouseEvent>
#include <QTreeWidget>

#include "windows/converter/batch/batch_converter.h"

namespace pl {

struct BatchConverter::TestAccess {
    BatchConverter& w;
    int16_t& Converting = w.Converting;
    std::function<void(const QString& path)>& LoadTagFields = w.LoadTagFields;
    std::unique_ptr<batch::BatchDriver>& Driver = w.Driver;
    int16_t& Scanning = w.Scanning;
    QHash<QString, QIcon>& imllist = w.imllist;
    std::string& CurrentNodeKey = w.CurrentNodeKey;
};

// A click of the mouse on a node of the folder tree, where the node is drawn; a right click
// also asks for the node's menu, as the desktop does. The window is put on screen so that the
// node has a place.
inline void ClickNode(QWidget& w, QTreeWidgetItem* node, Qt::MouseButton button = Qt::LeftButton);

inline BatchConverter::TestAccess Access(BatchConverter& w) { return {w}; }

// A control of the window found as a user's tools find it: by its name in the widget tree
// (without a name: the only one of its kind).
template <class T>
T* Child(QWidget& w, const char* name = nullptr) {
    T* c = name ? w.findChild<T*>(QLatin1String(name)) : w.findChild<T*>();
    if (!c) throw std::runtime_error(std::string("no control named ") + (name ? name : T::staticMetaObject.className()));
    return c;
}

// The entries of a menu or toolbar found by its name, in their order.
inline std::vector<QAction*> Entries(QWidget& w, const char* name) {
    const QList<QAction*> all = Child<QWidget>(w, name)->actions();
    return {all.begin(), all.end()};
}

inline void ClickNode(QWidget& w, QTreeWidgetItem* node, Qt::MouseButton button) {
    if (!node) throw std::runtime_error("no node to click");
    if (!w.isVisible()) w.show();
    auto* tree = Child<QTreeWidget>(w, "TreeView1");
    tree->scrollToItem(node);
    QWidget* view = tree->viewport();
    const QPoint at = tree->visualItemRect(node).center();
    const QPoint global = view->mapToGlobal(at);
    QMouseEvent press(QEvent::MouseButtonPress, at, global, button, button, Qt::NoModifier);
    QApplication::sendEvent(view, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, at, global, button, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(view, &release);
    if (button == Qt::RightButton) {
        QContextMenuEvent menu(QContextMenuEvent::Mouse, at, global);
        QApplication::sendEvent(view, &menu);
    }
}

}  // namespace pl
