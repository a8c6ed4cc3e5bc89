/*
 * Pins the numbers behind the cutter's picture: zoom widths and scroll ranges, ruler labels, strip
 * numbers, pointer shapes and the overlay on a selected part. Positions are in twips, 15 to a
 * pixel, and a sample lies on the picture in proportion to the document length. Zoom, scroll,
 * cursor and overlay are state kept in a ViewGeometry between calls, so the order of calls matters
 * there; the ruler, strip and pointer functions work from their arguments alone.
 */
#include "engine/cutter/view_geometry.h"

#include <gtest/gtest.h>

namespace pl::cutter {
namespace {

constexpr int64_t kMinute = 44100 * 60;

TEST(ViewGeometry, SevenZoomStepsAndTheEighthOnlyDisablesTheButton) {
    ViewGeometry g;
    EXPECT_TRUE(g.ZoomInEnabled());
    EXPECT_FALSE(g.ZoomOutEnabled());
    EXPECT_FALSE(g.OneToOneEnabled());
    // Unzoomed, one twip covers about 254 samples and this one lies near x = 4861.75. Rounding the
    // cursor to whole twips would lose the exact sample that is expected back after each zoom.
    g.SetCursorX(CutPointTable::XOfSample(1234567, g.Width(), kMinute));
    for (int step = 1; step <= 7; ++step) {
        ASSERT_TRUE(g.ZoomIn(kMinute));
        EXPECT_EQ(g.Width(), 10420 + 30000.0 * step);
        EXPECT_EQ(g.ScrollMax(), 100 * step);
        EXPECT_EQ(g.CursorSample(kMinute), 1234567) << step;
        EXPECT_TRUE(g.ZoomOutEnabled());
    }
    EXPECT_FALSE(g.ZoomIn(kMinute));
    EXPECT_FALSE(g.ZoomInEnabled());
    EXPECT_EQ(g.ZoomLevel(), 7);
    EXPECT_EQ(g.Width(), 10420 + 210000.0);

    g.SetScrollValue(700);
    EXPECT_EQ(g.Left(), -210000);
    g.ZoomOut(kMinute);
    EXPECT_EQ(g.ZoomLevel(), 6);
    EXPECT_TRUE(g.ZoomInEnabled());
    EXPECT_EQ(g.ScrollMax(), 600);
    // The value was 700, beyond the new range, so it has to come down; only the bound is checked,
    // not the value chosen.
    EXPECT_LE(g.ScrollValue(), 600);
    EXPECT_EQ(g.CursorSample(kMinute), 1234567);

    g.OneToOne(kMinute);
    EXPECT_EQ(g.ZoomLevel(), 0);
    EXPECT_EQ(g.Width(), 10420);
    EXPECT_EQ(g.Left(), 0);
    EXPECT_EQ(g.ScrollMax(), 1);
    EXPECT_TRUE(g.ZoomInEnabled());
    EXPECT_FALSE(g.ZoomOutEnabled());
    EXPECT_FALSE(g.OneToOneEnabled());
    EXPECT_EQ(g.CursorSample(kMinute), 1234567);
}

TEST(ViewGeometry, ScrollMovesThePictureInSteps) {
    ViewGeometry g;
    g.ZoomIn(kMinute);
    g.ZoomIn(kMinute);
    // Left is -300 times the value, held to the range: after two zoom steps 500 counts as 200 and
    // gives -60000. Value 1 gives 0, not -300; it is also the maximum of the unzoomed view.
    const struct {
        int value;
        double left;
    } cases[] = {{1, 0}, {2, -600}, {3, -900}, {200, -60000}, {500, -60000}, {0, 0}};
    for (const auto& c : cases) {
        g.SetScrollValue(c.value);
        EXPECT_EQ(g.Left(), c.left) << c.value;
    }
    // At the end the picture's right edge lies within 150 twips of the frame's.
    g.SetScrollValue(g.ScrollMax());
    EXPECT_NEAR(g.Left() + g.Width(), layout::kViewportWidth, 150);
}

TEST(ViewGeometry, RulerLabelsEvery106Pixels) {
    // Tiles are 1590 twips wide. 10420 / 1590 is 6.55, so tiles 0 to 6 begin inside the picture
    // and one more follows, making 8.
    const auto none = RulerLabels(10420, 0, 0);
    ASSERT_EQ(none.size(), 8u);  // the last one lies past the right edge
    for (const auto& l : none) EXPECT_EQ(l.text, "00:00.00");
    EXPECT_EQ(none[1].pixelX, 107);
    EXPECT_EQ(none[1].twipX, 1590);

    // A 10.42 s document over 10420 twips: one millisecond a twip.
    const auto ten = RulerLabels(10420, 459522, 44100);
    EXPECT_EQ(ten[0].text, "00:00.00");
    EXPECT_EQ(ten[1].text, "00:01.59");
    EXPECT_EQ(ten[6].text, "00:09.54");
    // The widest zoom still takes one label a tile: about 140 of them.
    EXPECT_EQ(RulerLabels(220420, kMinute, 44100).size(), 140u);
}

TEST(ViewGeometry, StripNumbersNeedRoom) {
    CutPointTable t;
    // One cut at x = 150 twips: the first part is too narrow for "01", the second shows "02".
    ASSERT_EQ(t.InsertSample(150, 10420), CutStatus::Ok);
    // Length and width are equal, so a sample number is also its twip. The number stands 25 twips
    // right of the cut that opens its part.
    auto numbers = StripNumbers(t, 10420, 10420);
    ASSERT_EQ(numbers.size(), 1u);
    EXPECT_EQ(numbers[0].text, "02");
    EXPECT_EQ(numbers[0].x, 175);

    ASSERT_EQ(t.InsertSample(5000, 10420), CutStatus::Ok);
    ASSERT_EQ(t.InsertSample(5100, 10420), CutStatus::Ok);  // a narrow part: no "03"
    numbers = StripNumbers(t, 10420, 10420);
    std::vector<std::string> texts;
    for (const auto& n : numbers) texts.push_back(n.text);
    EXPECT_EQ(texts, (std::vector<std::string>{"02", "04"}));
    // Each separator is the cut in whole pixels less 3: 5000 / 15 gives 333, hence 330. Narrow
    // parts keep theirs.
    EXPECT_EQ(StripSeparators(t, 10420, 10420), (std::vector<int>{7, 330, 337}));
}

TEST(ViewGeometry, PointerBands) {
    // At 480 and 2700 the cutter tool still shows the arrow, although BandAt counts both edges as
    // Edit.
    const struct {
        int tool;
        double y;
        Pointer picture, overlay;
    } cases[] = {
        {1, 100, Pointer::Arrow, Pointer::Keep},          {1, 480, Pointer::Arrow, Pointer::Keep},
        {1, 1500, Pointer::Arrow, Pointer::Keep},         {1, 2700, Pointer::Arrow, Pointer::Keep},
        {1, 2800, Pointer::Selection, Pointer::Keep},     {2, 100, Pointer::RulerCutter, Pointer::RulerCutter},
        {2, 480, Pointer::Arrow, Pointer::Keep},          {2, 1500, Pointer::WaveCutter, Pointer::WaveCutter},
        {2, 2700, Pointer::Arrow, Pointer::Keep},         {2, 2800, Pointer::Selection, Pointer::Keep},
    };
    for (const auto& c : cases) {
        const PointerChoice p = PointerAt(c.tool, c.y);
        EXPECT_EQ(p.picture, c.picture) << c.tool << " " << c.y;
        EXPECT_EQ(p.overlay, c.overlay) << c.tool << " " << c.y;
    }
    EXPECT_EQ(BandAt(479), Band::Ruler);
    EXPECT_EQ(BandAt(480), Band::Edit);
    EXPECT_EQ(BandAt(2700), Band::Edit);
    EXPECT_EQ(BandAt(2701), Band::Part);
}

TEST(ViewGeometry, OverlayCoversTheSelectedPart) {
    CutPointTable t;
    for (int s : {2000, 6000}) ASSERT_EQ(t.InsertSample(s, 10000), CutStatus::Ok);
    ViewGeometry g;  // width 10420
    g.PlaceOverlay(t, 0, 10000);
    EXPECT_TRUE(g.OverlayVisible());
    EXPECT_EQ(g.OverlayLeft(), 0);
    EXPECT_NEAR(g.OverlayWidth(), 2084, 0.01);
    g.PlaceOverlay(t, 1, 10000);
    EXPECT_NEAR(g.OverlayLeft(), 2084, 0.01);
    EXPECT_NEAR(g.OverlayWidth(), 4168, 0.01);
    // Index -1 means the part after the last cut: 6000 of 10000 samples is 6252 twips, and it runs
    // to the picture's end.
    g.PlaceOverlay(t, -1, 10000);
    EXPECT_NEAR(g.OverlayLeft(), 6252, 0.01);
    EXPECT_NEAR(g.OverlayLeft() + g.OverlayWidth(), 10420, 0.01);
    g.HideOverlay();
    EXPECT_FALSE(g.OverlayVisible());
}

}  // namespace
}  // namespace pl::cutter
