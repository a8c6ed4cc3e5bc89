#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "windows/converter/batch/splitter_geometry.h"

using pl::batch::SplitterGeometry;
using Flow = SplitterGeometry::Flow;
using Rect = SplitterGeometry::Rect;
namespace com = pl::com;

namespace {

// A rectangle given along and across the split, as the orientation lays it out.
Rect oriented(Flow flow, int along, int across, int alongSize, int acrossSize) {
    return flow == Flow::SideBySide ? Rect{along, across, alongSize, acrossSize} : Rect{across, along, acrossSize, alongSize};
}

struct Recorder : SplitterGeometry::View {
    int bars = 0;
    std::vector<std::string> reported;
    void barChanged() override { ++bars; }
    void propertyChanged(const char* name) override { reported.emplace_back(name); }
};

}  // namespace

TEST(SplitterGeometry, BothOrientationsPlaceBarAndChildrenAlongAndAcross) {
    struct Case { int main, cross, aux, drag, pos, crossExtent; const char* what; } cases[] = {
        {11295, 7215, 255, -1, 4142, 7215, "the design numbers"},
        {11295, 7215, 9000, -1, 4142, 9000, "a cross extent below MinSizeAux takes MinSizeAux"},
        {11295, 0, 0, -1, 4142, 0, "no cross extent at all"},
        {11295, 7215, 255, 9000, 11295 - 6000 - 75, 7215, "the second child keeps its minimum"},
        {11295, 7215, 255, 100, 1500, 7215, "the first child keeps its minimum"},
        {7000, 7215, 255, 3000, 1500, 7215, "too short: the bar stays at the first minimum"},
        {40000, 100, 255, 30000, 30000, 255, "beyond 32767 twips"},
    };
    for (Flow flow : {Flow::SideBySide, Flow::Stacked}) {
        SplitterGeometry g;
        g.setOrientation(flow);
        g.setMinSize1(1500);
        g.setMinSize2(6000);
        g.setRatioFromTop(0.37f);
        for (const auto& c : cases) {
            const std::string what = std::string(c.what) + (flow == Flow::Stacked ? " (stacked)" : " (side by side)");
            g.setMinSizeAux(c.aux);
            if (flow == Flow::SideBySide)
                g.resize(c.main, c.cross);
            else
                g.resize(c.cross, c.main);
            if (c.drag >= 0) g.moveBar(c.drag);
            EXPECT_EQ(g.currentPos(), c.pos) << what;
            EXPECT_EQ(g.crossExtent(), c.crossExtent) << what;
            EXPECT_EQ(g.barRect(), oriented(flow, c.pos, 0, 75, c.crossExtent)) << what;
            EXPECT_EQ(*g.childRect(1, false), oriented(flow, 0, 0, c.pos, c.crossExtent)) << what;
            const int rest = std::max(c.main - c.pos - 75, 6000);  // past the edge when too short
            EXPECT_EQ(*g.childRect(2, false), oriented(flow, c.pos + 75, 0, rest, c.crossExtent)) << what;
            // A list view child reaches one pixel past its slot on every side.
            EXPECT_EQ(*g.childRect(2, true), oriented(flow, c.pos + 60, -15, rest + 30, c.crossExtent + 30)) << what;
        }
        // A maximum for the second child keeps the bar that far from the far edge.
        g.setMinSizeAux(255);
        g.setMaxFor(SplitterGeometry::MaxFor::Child2);
        g.setMaxSize(7000);
        g.moveBar(1500);
        EXPECT_EQ(g.currentPos(), 40000 - 7000 - 75);
        g.setMaxSize(100);
        EXPECT_EQ(g.maxSize(), 6000);  // raised to that child's minimum
    }

    // An unknown orientation places nothing and arranges nothing.
    SplitterGeometry g;
    g.resize(12000, 6000);
    const Rect bar = g.barRect();
    const int arranged = g.arrangements();
    g.setOrientation(Flow(2));
    g.moveBar(3000);
    EXPECT_FALSE(g.childRect(1, false));
    EXPECT_EQ(g.barRect(), bar);
    EXPECT_EQ(g.arrangements(), arranged + 1);  // the bar step still arranges, as it always does
}

TEST(SplitterGeometry, EitherWantedValueMovesTheBarOnceAndTheOtherFollows) {
    SplitterGeometry g;
    Recorder view;
    g.setView(&view);
    g.resize(12000, 6000);

    int before = g.arrangements();
    view.reported.clear();
    g.setSplitterPos(5000);
    EXPECT_EQ(g.arrangements(), before + 1);
    EXPECT_EQ(g.currentPos(), 5000);
    EXPECT_FLOAT_EQ(g.ratioFromTop(), 5037.0f / 12000);
    EXPECT_FLOAT_EQ(g.currentRatio(), 5037.0f / 12000);
    EXPECT_EQ(view.reported, (std::vector<std::string>{"RatioFromTop", "SplitterPos"}));

    before = g.arrangements();
    view.reported.clear();
    g.setRatioFromTop(1.5f);  // clamped to 1
    EXPECT_EQ(g.arrangements(), before + 1);
    EXPECT_EQ(g.ratioFromTop(), 1.0f);
    EXPECT_EQ(g.splitterPos(), 12000 - 37);
    EXPECT_EQ(g.currentPos(), 12000 - 255 - 75);
    EXPECT_EQ(view.reported, (std::vector<std::string>{"SplitterPos", "RatioFromTop"}));

    // Orientation: with Maintain 0 the bar keeps its place, with 1 its proportion.
    g.setKeep(SplitterGeometry::Keep::Position);
    g.setSplitterPos(3000);
    g.setOrientation(Flow::Stacked);
    EXPECT_EQ(g.currentPos(), 3000);
    EXPECT_EQ(g.barRect(), (Rect{0, 3000, 12000, 75}));
    g.setKeep(SplitterGeometry::Keep::Ratio);
    EXPECT_EQ(g.currentPos(), g.positionOfRatio(6000, 3037.0f / 12000));

    // A single border takes a pixel off each side.
    g.setBorderStyle(SplitterGeometry::Edge::FixedSingle);
    EXPECT_EQ(g.innerWidth(), 12000 - 30);
    EXPECT_EQ(g.mainExtent(), 6000 - 30);
    EXPECT_EQ(g.crossExtent(), 12000 - 30);

    // Without the bar the children keep its gap between them.
    g.setAllowResize(false);
    EXPECT_EQ(g.childRect(2, false)->top, g.currentPos() + 75);
    g.setView(nullptr);
}

TEST(SplitterGeometry, DragsLiveOrOnReleaseAndEscapeGoesBack) {
    for (bool live : {true, false}) {
        const std::string what = live ? "live" : "not live";
        SplitterGeometry g;
        g.resize(12000, 6000);
        g.setLiveUpdate(live);
        const int start = g.currentPos();
        const int wanted = g.splitterPos();

        // Pressed 30 twips into the bar and moved 2000 to the right.
        int before = g.arrangements();
        g.press(30);
        EXPECT_EQ(g.ghost(), !live) << what;
        g.move(2030);
        EXPECT_EQ(g.currentPos(), start + 2000) << what;
        EXPECT_EQ(g.arrangements() > before, live) << what;  // not live: the children wait
        EXPECT_EQ(g.splitterPos(), wanted) << what;
        g.move(2030 - 2000);  // the pointer is now relative to the moved bar
        EXPECT_EQ(g.currentPos(), start + 2000) << what;
        before = g.arrangements();
        g.release();
        EXPECT_FALSE(g.ghost());
        EXPECT_FALSE(g.dragging());
        EXPECT_GT(g.arrangements(), before) << what;
        EXPECT_EQ(g.splitterPos(), start + 2000) << what;

        // Escape: the bar goes back to where the drag started; moves after it do nothing and the
        // release keeps the start as the wanted place.
        g.press(10);
        g.move(10 - 1000);
        EXPECT_EQ(g.currentPos(), start + 1000) << what;
        EXPECT_TRUE(g.escape());
        EXPECT_FALSE(g.ghost());
        EXPECT_EQ(g.currentPos(), start + 2000) << what;
        g.move(-3000);
        EXPECT_EQ(g.currentPos(), start + 2000) << what;
        EXPECT_FALSE(g.escape());
        g.release();
        EXPECT_EQ(g.splitterPos(), start + 2000) << what;

        // A click without a move makes the current place the wanted one, ratio and all.
        g.setKeep(SplitterGeometry::Keep::Position);
        g.resize(20000, 6000);  // the bar stays put; the wanted ratio is still that of 12000
        before = g.arrangements();
        g.press(0);
        g.release();
        EXPECT_GT(g.arrangements(), before) << what;
        EXPECT_FLOAT_EQ(g.ratioFromTop(), float(start + 2000 + 37) / 20000) << what;
    }
}

TEST(SplitterGeometry, PropertiesRoundTripWithDefaultsLeftOut) {
    SplitterGeometry g;
    g.initProperties();
    com::PropertyBag empty;
    g.writeProperties(empty);
    EXPECT_TRUE(empty.values().empty());
    g.resize(12000, 6000);
    g.initProperties();
    EXPECT_EQ(g.splitterPos(), 5963);  // a new control starts from the middle

    g.setBorderStyle(SplitterGeometry::Edge::FixedSingle);
    g.setSplitterAppearance(SplitterGeometry::Look::Flat);
    g.setSplitterBorder(SplitterGeometry::Edge::None);
    g.setSplitterColor(SplitterGeometry::kButtonFace);
    g.setOrientation(Flow::Stacked);
    g.setSplitterSize(60);
    g.setKeep(SplitterGeometry::Keep::Position);
    g.setSplitterPos(2000);
    g.setChild1("Tree");
    g.setChild2("Pages");
    g.setMaxFor(SplitterGeometry::MaxFor::Child2);
    g.setMaxSize(4000);
    g.setMinSize1(300);
    g.setMinSize2(400);
    g.setMinSizeAux(500);
    g.setAllowResize(false);
    g.setLiveUpdate(false);
    com::PropertyBag bag;
    bag.set("minsize1", com::Variant(int16_t(1)));  // an old spelling goes
    g.writeProperties(bag);
    EXPECT_EQ(bag.values().size(), 18u);
    EXPECT_FALSE(bag.contains("minsize1"));
    EXPECT_EQ(bag.read("SplitterColor", {}).toInt(), int32_t(0x8000000F));
    EXPECT_EQ(bag.read("Child2", {}).toString(), "Pages");

    SplitterGeometry back;
    back.resize(12000, 6000);
    const int before = back.arrangements();
    ASSERT_EQ(back.readProperties(bag), com::kOk);
    EXPECT_EQ(back.arrangements(), before + 1);  // once, when all is read
    EXPECT_EQ(back.borderStyle(), g.borderStyle());
    EXPECT_EQ(back.splitterAppearance(), g.splitterAppearance());
    EXPECT_EQ(back.splitterBorder(), g.splitterBorder());
    EXPECT_EQ(back.splitterColor(), g.splitterColor());
    EXPECT_EQ(back.orientation(), Flow::Stacked);
    EXPECT_EQ(back.splitterSize(), 60);
    EXPECT_EQ(back.keep(), SplitterGeometry::Keep::Position);
    EXPECT_EQ(back.splitterPos(), g.splitterPos());
    EXPECT_FLOAT_EQ(back.ratioFromTop(), g.ratioFromTop());
    EXPECT_EQ(back.child1(), "Tree");
    EXPECT_EQ(back.child2(), "Pages");
    EXPECT_EQ(back.maxSize(), 4000);
    EXPECT_EQ(back.maxFor(), SplitterGeometry::MaxFor::Child2);
    EXPECT_EQ(back.minSize1(), 300);
    EXPECT_EQ(back.minSize2(), 400);
    EXPECT_EQ(back.minSizeAux(), 500);
    EXPECT_FALSE(back.allowResize());
    EXPECT_FALSE(back.liveUpdate());
    com::PropertyBag again;
    back.writeProperties(again);
    EXPECT_EQ(again.values().size(), 18u);
    for (const auto& [key, value] : bag.values()) EXPECT_EQ(again.read(key, {}).toString(), value.toString()) << key;

    // Keys in any case; a stored ratio overrides the stored position, read before it.
    com::PropertyBag lower;
    lower.set("orientation", com::Variant(int32_t(1)));
    lower.set("splitterpos", com::Variant(int16_t(1000)));
    lower.set("ratiofromtop", com::Variant(0.25f));
    lower.set("child1", com::Variant("tree"));
    SplitterGeometry read;
    read.resize(6000, 12000);
    ASSERT_EQ(read.readProperties(lower), com::kOk);
    EXPECT_EQ(read.orientation(), Flow::Stacked);
    EXPECT_EQ(read.child1(), "tree");
    EXPECT_EQ(read.splitterPos(), read.positionOfRatio(12000, 0.25f));
    EXPECT_EQ(read.currentPos(), 12000 / 4 - 37);

    // A value that does not convert ends the read; what came before it stays.
    com::PropertyBag broken;
    broken.set("Orientation", com::Variant(int32_t(0)));
    broken.set("SplitterSize", com::Variant("thick"));
    broken.set("MinSize1", com::Variant(int16_t(999)));
    EXPECT_EQ(read.readProperties(broken), com::kTypeMismatch);
    EXPECT_EQ(read.orientation(), Flow::SideBySide);
    EXPECT_EQ(read.minSize1(), 255);
}
