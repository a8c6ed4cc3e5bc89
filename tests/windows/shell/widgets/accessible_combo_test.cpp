// A combo box as assistive tools read it: its label as its name, its current value as its
// read-only text at any time and the list's item for it selected, also after a change of value
// by keys with the list closed, by the wheel or by the program. (That the change is announced
// is read over the accessibility bus, in the windows' survey: without a bridge nothing is sent.)
#include "windows/shell/widgets/accessible_combo.h"

#include "qt_app.h"

#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QWheelEvent>
#include <QWidget>

#include <functional>
#include <utility>

namespace {

QString itemSelected(QComboBox& c) {
    QString out;
    QAccessibleInterface* list = QAccessible::queryAccessibleInterface(c.view());
    for (int i = 0; list && i < list->childCount(); ++i)
        if (QAccessibleInterface* item = list->child(i); item && item->state().selected) out += item->text(QAccessible::Name);
    return out;
}

}  // namespace

TEST(AccessibleCombo, NameIsTheLabelAndTextIsTheValueAfterEveryKindOfChange) {
    pl::test::app();
    pl::InstallAccessibleComboNames();
    QWidget window;
    auto* label = new QLabel(QStringLiteral("- Output format :"), &window);
    auto* combo = new QComboBox(&window);
    combo->addItems({QStringLiteral("Mp3"), QStringLiteral("Mpc (Musepack)"), QStringLiteral("Ogg"), QStringLiteral("Wav")});
    label->setBuddy(combo);
    window.show();

    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(combo);
    ASSERT_TRUE(a);
    ASSERT_TRUE(a->textInterface());
    EXPECT_EQ(a->text(QAccessible::Name), QStringLiteral("- Output format :"));
    EXPECT_EQ(a->textInterface()->text(0, -1), QStringLiteral("Mp3"));
    EXPECT_EQ(a->textInterface()->characterCount(), 3);
    EXPECT_EQ(itemSelected(*combo), QStringLiteral("Mp3"));  // before the list was ever opened

    const std::pair<const char*, std::function<void()>> changes[] = {
        {"Down key, list closed", [&] {
             QKeyEvent press(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier);
             QApplication::sendEvent(combo, &press);
         }},
        {"wheel", [&] {
             const QPointF at(combo->rect().center());
             QWheelEvent wheel(at, combo->mapToGlobal(at), {}, QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                               Qt::NoScrollPhase, false);
             QApplication::sendEvent(combo, &wheel);
         }},
        {"program", [&] { combo->setCurrentIndex(0); }},
    };
    for (const auto& [how, change] : changes) {
        const QString before = combo->currentText();
        change();
        const QString now = combo->currentText();
        ASSERT_NE(now, before) << how;
        EXPECT_EQ(a->textInterface()->text(0, -1), now) << how;
        EXPECT_EQ(a->text(QAccessible::Name), QStringLiteral("- Output format :")) << how;
        EXPECT_EQ(itemSelected(*combo), now) << how;
    }
}
