#pragma once

// What an assistive tool reads as the name of each control of a window, for tests that check
// that every control can be told apart. Header only: tests that include it link Qt Widgets.

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QAccessible>
#include <QComboBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QMap>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QStringList>
#include <QTabBar>
#include <QTextEdit>
#include <QToolBar>
#include <QWidget>

namespace pl::test {

// The controls a user operates, less the parts Qt builds inside other controls (the edit box of
// a spin box or list, scroll bars and buttons of scrolling parts, headers of lists).
inline bool IsOperatedControl(const QWidget* w) {
    if (w->objectName().startsWith(QLatin1String("qt_"))) return false;
    for (const QObject* p = w->parent(); p; p = p->parent())
        if (qobject_cast<const QAbstractSpinBox*>(p) || qobject_cast<const QComboBox*>(p) ||
            qobject_cast<const QTabBar*>(p) || qobject_cast<const QAbstractItemView*>(p))
            return false;
    if (qobject_cast<const QScrollBar*>(w) || qobject_cast<const QHeaderView*>(w)) return false;
    return qobject_cast<const QAbstractButton*>(w) || qobject_cast<const QLineEdit*>(w) ||
           qobject_cast<const QComboBox*>(w) || qobject_cast<const QAbstractSlider*>(w) ||
           qobject_cast<const QAbstractSpinBox*>(w) || qobject_cast<const QAbstractItemView*>(w) ||
           qobject_cast<const QPlainTextEdit*>(w) || qobject_cast<const QTextEdit*>(w);
}

inline QString AccessibleName(QWidget* w) {
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(w);
    return a ? a->text(QAccessible::Name).trimmed() : QString();
}

struct NameReport {
    QStringList unnamed;   // "class objectName" of controls without a name
    QStringList crowded;   // names that more than `most` controls share
    int controls = 0;
};

// Every operated control of `root` (its own window, popups excluded) by its accessible name.
inline NameReport CheckAccessibleNames(QWidget* root, int most = 2) {
    NameReport r;
    QMap<QString, int> uses;
    for (QWidget* w : root->findChildren<QWidget*>()) {
        if (w->window() != root->window() || !IsOperatedControl(w)) continue;
        ++r.controls;
        const QString name = AccessibleName(w);
        if (name.isEmpty())
            r.unnamed << QString::fromLatin1(w->metaObject()->className()) + QLatin1Char(' ') + w->objectName();
        else
            ++uses[name];
    }
    for (auto it = uses.cbegin(); it != uses.cend(); ++it)
        if (it.value() > most) r.crowded << QStringLiteral("%1 (%2)").arg(it.key()).arg(it.value());
    return r;
}

}  // namespace pl::test
