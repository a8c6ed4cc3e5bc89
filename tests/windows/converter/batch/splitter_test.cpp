/*
 * Drives a real Splitter widget with synthetic mouse, key and resize events and compares the
 * resulting pixel rectangles with positions the geometry object keeps in twips. At 15 twips a
 * pixel, an 800 pixel control is 12000 twips long and the 75 twip bar is 5 pixels thick. Limits
 * and colours are set through Geometry(), panes are handed over with SetChildren, and the window
 * is then shown before the checks. Tests run in sequence on one widget, so a later step often
 * starts from where the previous drag or resize left the bar.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QMetaProperty>
#include <QMouseEvent>
#include <QSplitterHandle>
#include <QTreeWidget>

#include "windows/converter/batch/splitter.h"
#include "platform/text/rounding.h"
#include "qt_app.h"

using pl::Splitter;
using pl::TwipsToPixels;
using G = pl::batch::SplitterGeometry;

namespace {

using pl::test::app;

// The object name matters: a Child1 or Child2 text in a property bag is matched against it.
QWidget* pane(const char* name) {
    auto* w = new QWidget;
    w->setObjectName(QString::fromLatin1(name));
    return w;
}

// The point is relative to the bar, so once the bar has moved, the same numbers mean another place
// on screen. sendEvent delivers at once, so the effect can be checked on the next line.
void send(QWidget* bar, QEvent::Type type, QPoint at, Qt::MouseButtons held) {
    QMouseEvent e(type, at, bar->mapToGlobal(at), Qt::LeftButton, held, Qt::NoModifier);
    QApplication::sendEvent(bar, &e);
}

// Renders the widget into an image and takes its centre pixel, which shows whether the bar is
// painted in its drag colour.
QColor middleOf(QWidget* w) {
    return w->grab().toImage().pixelColor(w->width() / 2, w->height() / 2);
}

class SplitterWidget : public ::testing::Test {
protected:
    // Qt needs its application object before a QWidget is constructed.
    void SetUp() override { app(); }
};

}  // namespace

// The not live drag from press to release, then a second one cut short by Escape. Pane rectangles
// are saved before each drag because the bar alone may move while the button is down.
TEST_F(SplitterWidget, NonLiveDragMovesThePanesOnlyOnReleaseAndEscapeMovesNothing) {
    QWidget window;
    window.resize(800, 400);
    auto* s = new Splitter(&window);
    s->setGeometry(0, 0, 800, 400);
    QWidget* left = pane("Left");
    QWidget* right = pane("Right");
    s->SetChildren(left, right);
    s->Geometry().setLiveUpdate(false);
    // The low byte holds red, the reverse of Qt's 0xRRGGBB order.
    s->Geometry().setSplitterColor(0x0000FF);  // red
    window.show();
    QApplication::processEvents();
    int events = 0;
    QObject::connect(s, &Splitter::ChildrenResized, [&] { ++events; });

    QSplitterHandle* bar = s->handle(1);
    const int start = bar->x();
    const QRect leftBefore = left->geometry();
    const QRect rightBefore = right->geometry();
    // Half of 12000 less half the bar, 6000 - 37 = 5963, puts the bar's middle in the middle.
    EXPECT_EQ(start, TwipsToPixels(5963));  // the middle of 12000 twips
    EXPECT_EQ(leftBefore.width(), start);
    EXPECT_EQ(rightBefore.left(), start + 5);
    EXPECT_NE(middleOf(bar), QColor(Qt::red));

    // Dragged 100 pixels right: only the bar moves, in its drag colour.
    send(bar, QEvent::MouseButtonPress, QPoint(2, 10), Qt::LeftButton);
    // Grabbed at 2 and moved to 102, still measured from the unmoved bar, so the bar travels 100
    // pixels.
    send(bar, QEvent::MouseMove, QPoint(102, 10), Qt::LeftButton);
    EXPECT_EQ(bar->x(), start + 100);
    EXPECT_EQ(left->geometry(), leftBefore);
    EXPECT_EQ(right->geometry(), rightBefore);
    EXPECT_EQ(events, 0);
    EXPECT_EQ(middleOf(bar), QColor(Qt::red));
    // The bar has followed the pointer, so the grab point is at 2 again and the release adds no
    // movement.
    send(bar, QEvent::MouseButtonRelease, QPoint(2, 10), Qt::NoButton);
    EXPECT_EQ(left->width(), start + 100);
    EXPECT_EQ(right->x(), start + 105);
    EXPECT_EQ(right->width(), 800 - start - 105);
    EXPECT_GT(events, 0);
    // 100 pixels are 1500 twips, added to the unrounded 5963 rather than to a position converted
    // back from pixels.
    EXPECT_EQ(s->Geometry().splitterPos(), 5963 + 1500);
    EXPECT_NE(middleOf(bar), QColor(Qt::red));

    // Escape during the next drag: the bar goes back and nothing else ever moved.
    const QRect leftAfter = left->geometry();
    const QRect rightAfter = right->geometry();
    send(bar, QEvent::MouseButtonPress, QPoint(2, 10), Qt::LeftButton);
    // From the grab at 2 to -198 is 200 pixels left, from start + 100 to start - 100.
    send(bar, QEvent::MouseMove, QPoint(-198, 10), Qt::LeftButton);
    EXPECT_EQ(bar->x(), start - 100);
    EXPECT_EQ(left->geometry(), leftAfter);
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    // The key goes to the top window, not to the bar, and must still end the drag.
    QApplication::sendEvent(&window, &escape);
    EXPECT_EQ(bar->x(), start + 100);
    EXPECT_NE(middleOf(bar), QColor(Qt::red));
    // The button is still down after Escape; the remaining move and the release must leave both
    // the bar and the stored position alone.
    send(bar, QEvent::MouseMove, QPoint(-300, 10), Qt::LeftButton);
    send(bar, QEvent::MouseButtonRelease, QPoint(-300, 10), Qt::NoButton);
    EXPECT_EQ(bar->x(), start + 100);
    EXPECT_EQ(left->geometry(), leftAfter);
    EXPECT_EQ(right->geometry(), rightAfter);
    EXPECT_EQ(s->Geometry().splitterPos(), 5963 + 1500);
}

// Checks the order in which limits win when space runs out: minimums hold even if the second pane
// then runs past the edge, and the first pane's maximum caps the kept ratio.
TEST_F(SplitterWidget, StackedSplitterResizedPastItsLimits) {
    QWidget window;
    auto* s = new Splitter(&window);
    QWidget* top = pane("Top");
    auto* list = new QTreeWidget;  // a list of rows: it reaches a pixel past its slot
    list->setObjectName(QStringLiteral("Rows"));
    list->setRootIsDecorated(false);
    G& g = s->Geometry();
    g.setOrientation(G::Flow::Stacked);
    g.setMinSize1(1500);
    g.setMinSize2(3000);
    g.setMaxSize(4500);
    g.setMinSizeAux(600);
    s->SetChildren(top, list);
    s->setGeometry(0, 0, 300, 600);
    window.resize(300, 600);
    window.show();
    QApplication::processEvents();

    QSplitterHandle* bar = s->handle(1);
    EXPECT_EQ(bar->cursor().shape(), Qt::SizeVerCursor);
    EXPECT_EQ(g.currentPos(), 4463);  // the middle of 9000 twips
    // 4463 / 15 is 297.5, which lands on pixel 297.
    EXPECT_EQ(bar->geometry(), QRect(0, 297, 300, 5));
    EXPECT_EQ(top->geometry(), QRect(0, 0, 300, bar->y()));
    // The slot starts 5 pixels below the bar's top. One pixel more on every side gives + 4 for the
    // top and + 2 for the height.
    EXPECT_EQ(list->geometry(), QRect(-1, bar->y() + 4, 302, 600 - bar->y() - 5 + 2));

    // In the short case 250 pixels are 3750 twips, less than 1500 + 75 + 3000, so the list ends at
    // pixel 306. In the tall one the middle of 15000 would be 7463, which the maximum cuts to
    // 4500, or 300 pixels.
    struct Case { QSize size; QRect top, list; const char* what; } cases[] = {
        {{300, 250}, {0, 0, 300, 100}, {-1, 104, 302, 202}, "too short: the top keeps 1500, the list 3000 past the edge"},
        {{300, 1000}, {0, 0, 300, 300}, {-1, 304, 302, 697}, "tall: the top stops at its maximum"},
        {{20, 1000}, {0, 0, 40, 300}, {-1, 304, 42, 697}, "narrow: both keep MinSizeAux across"},
    };
    // The cases share one splitter, and the last leaves it 20 by 1000 pixels for the drag and the
    // turn below.
    for (const auto& c : cases) {
        s->resize(c.size);
        EXPECT_EQ(top->geometry(), c.top) << c.what;
        EXPECT_EQ(list->geometry(), c.list) << c.what;
        EXPECT_EQ(bar->geometry(), QRect(0, c.top.height(), c.top.width(), 5)) << c.what;
    }
    // Dragged further down, the bar stays at the top's maximum.
    send(bar, QEvent::MouseButtonPress, QPoint(5, 2), Qt::LeftButton);
    send(bar, QEvent::MouseMove, QPoint(5, 400), Qt::LeftButton);
    send(bar, QEvent::MouseButtonRelease, QPoint(5, 400), Qt::NoButton);
    EXPECT_EQ(top->height(), 300);
    // The release stores the limited place, not the one the pointer asked for.
    EXPECT_EQ(g.splitterPos(), 4500);

    // Turned side by side while narrow: the bar stands at the first minimum, as tall as the control.
    s->SetOrientation(0);
    EXPECT_EQ(bar->cursor().shape(), Qt::SizeHorCursor);
    // 20 pixels are 300 twips, so the bar at 1500 twips stands outside the control.
    EXPECT_EQ(bar->geometry(), QRect(100, 0, 5, 1000));
    EXPECT_EQ(top->geometry(), QRect(0, 0, 100, 1000));
}

TEST_F(SplitterWidget, PropertiesFromTheBagFindThePanesByNameAndHideTheBar) {
    QWidget window;
    window.resize(600, 300);
    auto* s = new Splitter(&window);
    s->setGeometry(0, 0, 600, 300);
    QWidget* a = pane("TreePanel");
    QWidget* b = pane("PagePanel");
    s->SetChildren(a, b);
    window.show();
    QApplication::processEvents();
    EXPECT_EQ(s->FindChildControl(QStringLiteral("pagepanel")), b);
    EXPECT_EQ(s->FindChildControl(QString()), nullptr);
    EXPECT_EQ(s->FindChildControl(QStringLiteral("Nowhere")), nullptr);

    QStringList reported;
    // Connected after the set-up, so the list holds what ReadProperties reports.
    QObject::connect(s, &Splitter::PropertyChanged, [&](const QString& name) { reported << name; });
    pl::com::PropertyBag bag;  // as the window stores them, in lower case, the panes swapped
    bag.set("child1", pl::com::Variant("pagepanel"));
    bag.set("child2", pl::com::Variant("treepanel"));
    bag.set("allowresize", pl::com::Variant(false));
    bag.set("borderstyle", pl::com::Variant(int32_t(1)));
    bag.set("ratiofromtop", pl::com::Variant(0.25f));
    ASSERT_EQ(s->ReadProperties(bag), pl::com::kOk);
    EXPECT_TRUE(reported.contains(QStringLiteral("Child1")));
    // LiveUpdate is not in the bag, yet reading reports it too.
    EXPECT_TRUE(reported.contains(QStringLiteral("LiveUpdate")));
    EXPECT_FALSE(s->handle(1)->isVisible());
    EXPECT_EQ(s->frameWidth(), 1);
    // 598 pixels inside the border: the bar's middle at a quarter of 8970 twips.
    const int pos = TwipsToPixels(2206);  // round(8970 x 0.25 - 37), halves to even
    // Child1 names the page panel, so b now comes first, although SetChildren had put it second.
    EXPECT_EQ(b->geometry(), QRect(1, 1, pos, 298));
    EXPECT_EQ(a->geometry(), QRect(1 + pos + 5, 1, 598 - pos - 5, 298));  // the hidden bar's gap stays

    // The properties by name, each with its help text.
    EXPECT_TRUE(s->setProperty("MinSizeAux", 9000));
    // 9000 twips are 600 pixels, more than the 298 inside the border, so the pane grows past the
    // control.
    EXPECT_EQ(b->height(), 600);
    EXPECT_EQ(s->property("CurrSplitterPos").toInt(), 2206);
    EXPECT_FALSE(s->setProperty("CurrSplitterPos", 0));  // read only
    const QMetaObject* meta = s->metaObject();
    int declared = 0;
    // Starting at propertyOffset leaves out what the base classes declare. A new property needs a
    // class info entry under its own name, and the count below must be raised.
    for (int i = meta->propertyOffset(); i < meta->propertyCount(); ++i, ++declared)
        EXPECT_GE(meta->indexOfClassInfo(meta->property(i).name()), 0) << meta->property(i).name();
    EXPECT_EQ(declared, 20);
    EXPECT_STREQ(meta->classInfo(meta->indexOfClassInfo("ChildrenResized")).value(),
                 "Occurs when the child controls are resized.");

    pl::com::PropertyBag out;
    s->WriteProperties(out);
    // The name is written back as the bag spelled it, not as the widget's object name has it.
    EXPECT_EQ(out.read("Child1", {}).toString(), "pagepanel");
    // The fallback is true, so false can come from a stored value alone.
    EXPECT_FALSE(out.read("AllowResize", pl::com::Variant(true)).toBool());
    EXPECT_FALSE(out.contains("allowresize"));
    // Still at its default, so it is left out.
    EXPECT_FALSE(out.contains("LiveUpdate"));
}
