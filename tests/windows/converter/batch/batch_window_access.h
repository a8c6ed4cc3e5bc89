#pragma once

// The tests' way into the batch window's controls and state, which are private to it.

#include <stdexcept>
#include <string>
#include <vector>

#include "windows/converter/batch/batch_converter.h"

namespace pl {

struct BatchConverter::TestAccess {
    BatchConverter& w;
    int16_t& Converting = w.Converting;
    settings::EncoderLevels& Levels = w.Levels;
    int16_t& LastMouseButton = w.LastMouseButton;
    std::function<void(const QString& path)>& LoadTagFields = w.LoadTagFields;
    std::unique_ptr<batch::BatchDriver>& Driver = w.Driver;
    int16_t& Scanning = w.Scanning;
    QHash<QString, QIcon>& imllist = w.imllist;
    std::string& CurrentNodeKey = w.CurrentNodeKey;

    // The window's folder tree, as its clicks run it.
    void TreeView1_NodeClick(QTreeWidgetItem* node) { w.TreeView1_NodeClick(node); }
};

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

}  // namespace pl
