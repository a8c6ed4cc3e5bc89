#pragma once

// The walk an assistive tool makes over a window: every control a user can reach must have a
// name to read (its caption, or for a picture button its tooltip).

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSlider>
#include <QAccessible>
#include <QComboBox>
#include <QLineEdit>
#include <QStringList>
#include <QWidget>

namespace pl::test {

// The controls under `root` that an assistive tool would read without a name, as
// "class (object name or geometry)" texts.
inline QStringList UnnamedControls(QWidget* root) {
    QStringList unnamed;
    for (QWidget* w : root->findChildren<QWidget*>()) {
        if (!w->isVisibleTo(root)) continue;
        const bool control = qobject_cast<QAbstractButton*>(w) || qobject_cast<QLineEdit*>(w) ||
                             qobject_cast<QComboBox*>(w) || qobject_cast<QAbstractSlider*>(w) ||
                             qobject_cast<QAbstractItemView*>(w) || w->inherits("pl::cutter::WaveformView");
        if (!control) continue;
        // Parts that Qt builds inside a control (a list's own scroll bars and header, a combo
        // box's edit line) are named through that control.
        bool inner = false;
        for (QWidget* p = w->parentWidget(); p && p != root && !inner; p = p->parentWidget())
            inner = qobject_cast<QAbstractItemView*>(p) || qobject_cast<QComboBox*>(p) ||
                    p->objectName().startsWith(QLatin1String("qt_scrollarea"));
        if (inner || w->objectName().startsWith(QLatin1String("qt_"))) continue;
        QAccessibleInterface* a = QAccessible::queryAccessibleInterface(w);
        const bool named = a && (!a->text(QAccessible::Name).trimmed().isEmpty() || !w->accessibleName().isEmpty() ||
                                 !a->relations(QAccessible::Label).isEmpty());
        if (!named) {
            const QRect g = w->geometry();
            unnamed << QStringLiteral("%1 %2 at %3,%4 in %5")
                           .arg(QString::fromLatin1(w->metaObject()->className()), w->objectName())
                           .arg(g.x())
                           .arg(g.y())
                           .arg(QString::fromLatin1(w->parentWidget()->metaObject()->className()));
        }
    }
    return unnamed;
}

}  // namespace pl::test
