#pragma once

// What an assistive tool reads as the name of each control of a window, for tests that check
// that every control can be told apart. Header only: tests that include it link Qt Widgets.

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QAccessible>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QProgressBar>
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
    QStringList crowded;   // names that more than `most` controls shown at once share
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
        else if (w->isVisibleTo(root))  // controls shown in turn in one place may share a name
            ++uses[name];
    }
    for (auto it = uses.cbegin(); it != uses.cend(); ++it)
        if (it.value() > most) r.crowded << QStringLiteral("%1 (%2)").arg(it.key()).arg(it.value());
    return r;
}

// The walk over the controls shown under `root` (a custom view included), as an assistive tool
// makes it: every control a user can reach must have a name to read (its caption, its accessible
// name, a label's buddy, or for a picture button its tooltip). Those without one, as "class
// (object name or geometry)" texts.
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

// What an assistive tool would read wrong among the controls shown in `root`'s window: a list
// or slider that says its value or the title of its frame instead of what it is, a progress bar
// without a name, and one name for two controls or pages (which of them is meant cannot be
// told). As "problem: class objectName" texts.
inline QStringList AccessibleTreeProblems(QWidget* root) {
    QStringList out;
    QMap<QString, QStringList> byName;
    for (QWidget* w : root->findChildren<QWidget*>()) {
        if (w->window() != root->window() || !w->isVisibleTo(root)) continue;
        const bool bar = qobject_cast<QProgressBar*>(w) != nullptr;
        if (!bar && !IsOperatedControl(w)) continue;
        QString what = QString::fromLatin1(w->metaObject()->className()) + QLatin1Char(' ') + w->objectName();
        for (QWidget* p = w->parentWidget(); w->objectName().isEmpty() && p; p = p->parentWidget())
            if (!p->objectName().isEmpty() && !p->objectName().startsWith(QLatin1String("qt_"))) {
                what += QStringLiteral("in ") + p->objectName();
                break;
            }
        const QString name = AccessibleName(w);
        if (name.isEmpty()) {
            if (bar) out << QStringLiteral("progress bar without a name: ") + what;
            continue;  // unnamed controls: CheckAccessibleNames and UnnamedControls
        }
        if (qobject_cast<QComboBox*>(w) || qobject_cast<QAbstractSlider*>(w)) {
            QString value;
            if (auto* c = qobject_cast<QComboBox*>(w)) value = c->currentText();
            if (auto* sl = qobject_cast<QAbstractSlider*>(w)) value = QString::number(sl->value());
            if (!value.trimmed().isEmpty() && name == value.trimmed())
                out << QStringLiteral("named by its value \"%1\": %2").arg(name, what);
            // Named by nothing of its own: Qt falls back on the frame around it.
            bool labelled = !w->accessibleName().isEmpty();
            for (QLabel* l : w->parentWidget()->findChildren<QLabel*>(Qt::FindDirectChildrenOnly))
                labelled = labelled || l->buddy() == w;
            auto* frame = qobject_cast<QGroupBox*>(w->parentWidget());
            if (!labelled && frame && name == frame->title().trimmed())
                out << QStringLiteral("named by its frame \"%1\": %2").arg(name, what);
        }
        byName[name] << what;
    }
    // The pages of a tabbed control are read by their captions, beside the controls.
    for (QTabBar* tabs : root->findChildren<QTabBar*>()) {
        if (tabs->window() != root->window() || !tabs->isVisibleTo(root)) continue;
        for (int i = 0; i < tabs->count(); ++i) {
            const QString caption = QString(tabs->tabText(i)).remove(QLatin1Char('&')).trimmed();
            if (tabs->isTabVisible(i) && !caption.isEmpty()) byName[caption] << QStringLiteral("page tab %1").arg(i);
        }
    }
    for (auto it = byName.cbegin(); it != byName.cend(); ++it)
        if (it.value().size() > 1)
            out << QStringLiteral("one name \"%1\" for %2").arg(it.key(), it.value().join(QStringLiteral(", ")));
    return out;
}

}  // namespace pl::test
