#include "engine/cutter/cut_points.h"

#include <gtest/gtest.h>

namespace pl::cutter {
namespace {

constexpr int64_t kTen = 441000;  // ten seconds at 44100 Hz
constexpr double kW = 10420;      // the 1:1 picture width in twips

std::vector<int32_t> Cuts(const CutPointTable& t) { return {t.Points().begin() + 1, t.Points().end()}; }

TEST(CutPoints, ThreeSecondsThenOneKeepTitlesWithTheirParts) {
    CutPointTable t;
    ASSERT_EQ(t.InsertAtX(3126, kW, kTen), CutStatus::Ok);  // 3 s
    ASSERT_EQ(t.InsertAtX(1042, kW, kTen), CutStatus::Ok);  // 1 s
    EXPECT_EQ(Cuts(t), (std::vector<int32_t>{44100, 132300}));
    // Records stay in the order the cuts were set.
    EXPECT_EQ(t.Titles()[1].StartSample, 132300);
    EXPECT_EQ(t.Titles()[2].StartSample, 44100);

    ASSERT_EQ(t.SetTitle(44100, "Verse"), CutStatus::Ok);
    EXPECT_EQ(t.Titles()[2].Title, "Verse");
    ASSERT_EQ(t.SetTitle(132300, "Chorus"), CutStatus::Ok);
    auto rows = t.Rows(kTen, 44100);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[1].Title, "Verse");
    EXPECT_EQ(rows[2].Title, "Chorus");

    // A cut inside a titled part leaves the title on the left piece; the new piece has none.
    ASSERT_EQ(t.InsertSample(176400, kTen), CutStatus::Ok);  // 4 s
    rows = t.Rows(kTen, 44100);
    EXPECT_EQ(rows[2].Title, "Chorus");
    EXPECT_EQ(rows[3].Title, "");
}

TEST(CutPoints, InsertionRefusals) {
    CutPointTable t;
    EXPECT_EQ(t.InsertAtX(0, kW, kTen), CutStatus::Outside);
    EXPECT_EQ(t.InsertAtX(kW, kW, kTen), CutStatus::Outside);
    EXPECT_EQ(t.InsertSample(0, kTen), CutStatus::Outside);
    EXPECT_EQ(t.InsertSample(kTen, kTen), CutStatus::Outside);
    // A tiny x on a short document rounds to sample 0: no empty first part.
    EXPECT_EQ(t.InsertAtX(1, kW, 1000), CutStatus::Outside);
    ASSERT_EQ(t.InsertAtX(5000, kW, kTen), CutStatus::Ok);
    // The same place twice would make a part of no samples.
    EXPECT_EQ(t.InsertAtX(5000, kW, kTen), CutStatus::Duplicate);
    EXPECT_EQ(t.Count(), 1);
    EXPECT_EQ(t.Titles().size(), 3u);
}

TEST(CutPoints, HundredCutsMakeHundredAndOneRowsAndNoMore) {
    CutPointTable t;
    for (int i = 1; i <= 100; ++i) ASSERT_EQ(t.InsertSample(i * 4000, kTen), CutStatus::Ok) << i;
    const auto before = t.Points();
    const auto titlesBefore = t.Titles().size();
    EXPECT_EQ(t.InsertSample(401000, kTen), CutStatus::Full);
    EXPECT_EQ(t.InsertAtX(9000, kW, kTen), CutStatus::Full);
    EXPECT_EQ(t.Points(), before);
    EXPECT_EQ(t.Titles().size(), titlesBefore);
    const auto rows = t.Rows(kTen, 44100);
    ASSERT_EQ(rows.size(), 101u);
    EXPECT_EQ(rows.front().Name, "Part.01");
    EXPECT_EQ(rows.back().Name, "Part.101");
    EXPECT_EQ(rows.back().StartSample, 400000);
    EXPECT_EQ(rows.back().EndSample, kTen);
}

TEST(CutPoints, RowsOfOneCut) {
    CutPointTable t;
    EXPECT_TRUE(t.Rows(kTen, 44100).empty());
    ASSERT_EQ(t.InsertSample(66150, kTen), CutStatus::Ok);  // 1.5 s
    const auto rows = t.Rows(kTen, 44100);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].Name, "Part.01");
    EXPECT_EQ(rows[0].StartSample, 0);
    EXPECT_EQ(rows[0].EndSample, 66149);
    EXPECT_EQ(rows[0].DurationSamples, 66149);
    EXPECT_EQ(rows[0].SampleStart, "0");
    EXPECT_EQ(rows[0].Start, "00:00.00");
    EXPECT_EQ(rows[0].End, "00:01.50");
    EXPECT_EQ(rows[1].Name, "Part.02");
    EXPECT_EQ(rows[1].StartSample, 66150);
    EXPECT_EQ(rows[1].EndSample, kTen);
    EXPECT_EQ(rows[1].DurationSamples, kTen - 66150);
    EXPECT_EQ(rows[1].SampleStart, "66150");
    EXPECT_EQ(rows[1].Duration, "00:08.50");
}

TEST(CutPoints, PartAtX) {
    CutPointTable t;
    for (int s : {9000, 1000, 5000}) ASSERT_EQ(t.InsertSample(s, 10000), CutStatus::Ok);
    EXPECT_EQ(Cuts(t), (std::vector<int32_t>{1000, 5000, 9000}));
    const struct {
        float x;
        int part;
    } cases[] = {{999.9f, 0}, {1000, 1}, {4999, 1}, {5000, 2}, {8999.5f, 2}, {9000, -1}, {12000, -1}, {-50, 0}};
    for (const auto& c : cases) EXPECT_EQ(t.PartAtX(c.x, 10000, 10000), c.part) << c.x;

    CutPointTable one;
    ASSERT_EQ(one.InsertSample(5000, 10000), CutStatus::Ok);
    EXPECT_EQ(one.PartAtX(4999, 10000, 10000), 0);
    EXPECT_EQ(one.PartAtX(5000, 10000, 10000), -1);
    EXPECT_EQ(one.PartAtX(9999, 10000, 10000), -1);
}

TEST(CutPoints, DeleteEntryCutPoint) {
    CutPointTable t;
    for (int s : {1000, 5000, 9000}) ASSERT_EQ(t.InsertSample(s, 10000), CutStatus::Ok);
    ASSERT_EQ(t.SetTitle(5000, "middle"), CutStatus::Ok);
    ASSERT_EQ(t.SetTitle(9000, "last"), CutStatus::Ok);
    EXPECT_EQ(t.DeleteEntryCutPoint(0), CutStatus::FirstPart);
    EXPECT_EQ(t.Count(), 3);

    // The last part's entry: it merges into the part before, which is again the last part.
    ASSERT_EQ(t.DeleteEntryCutPoint(-1), CutStatus::Ok);
    EXPECT_EQ(Cuts(t), (std::vector<int32_t>{1000, 5000}));
    EXPECT_EQ(t.Titles().size(), 3u);
    EXPECT_EQ(t.PartAtX(9000, 10000, 10000), -1);
    EXPECT_EQ(t.Rows(10000, 44100)[2].Title, "middle");

    ASSERT_EQ(t.DeleteEntryCutPoint(1), CutStatus::Ok);
    ASSERT_EQ(t.SetTitle(0, "first"), CutStatus::Ok);
    ASSERT_EQ(t.DeleteEntryCutPoint(-1), CutStatus::Ok);
    // The only cut gone: no rows, and the first part's title is lost too.
    EXPECT_EQ(t.Count(), 0);
    EXPECT_TRUE(t.Rows(10000, 44100).empty());
    ASSERT_EQ(t.Titles().size(), 1u);
    EXPECT_EQ(t.Titles()[0].Title, "");
}

TEST(CutPoints, DragKeepsMarginsAndNeverPassesANeighbour) {
    EXPECT_EQ(CutPointTable::DragMargin(44100), 22050);
    EXPECT_EQ(CutPointTable::DragMargin(22050), 11000);  // round(220.5) is 220
    EXPECT_EQ(CutPointTable::DragMargin(11025), 5500);

    // Picture as wide in twips as the document in samples: x and samples coincide.
    CutPointTable t;
    for (int s : {100000, 200000, 300000}) ASSERT_EQ(t.InsertSample(s, kTen), CutStatus::Ok);
    ASSERT_EQ(t.SetTitle(200000, "two"), CutStatus::Ok);
    int32_t now = 0;
    ASSERT_EQ(t.DragTo(200000, 250000, kTen, kTen, 44100, &now), CutStatus::Ok);
    EXPECT_EQ(now, 250000);
    EXPECT_EQ(t.TitleOf(250000), "two");
    // Towards the next cut: stops one margin before it.
    ASSERT_EQ(t.DragTo(250000, 400000, kTen, kTen, 44100, &now), CutStatus::Ok);
    EXPECT_EQ(now, 300000 - 22050);
    // Towards the start: one margin after the previous cut.
    ASSERT_EQ(t.DragTo(now, 0, kTen, kTen, 44100, &now), CutStatus::Ok);
    EXPECT_EQ(now, 100000 + 22050);
    // The first cut keeps a margin from the document's start.
    ASSERT_EQ(t.DragTo(100000, -500, kTen, kTen, 44100, &now), CutStatus::Ok);
    EXPECT_EQ(now, 22050);
    EXPECT_EQ(Cuts(t), (std::vector<int32_t>{22050, 122050, 300000}));

    // Neighbours closer than two margins: the cut point stays, the order holds.
    CutPointTable close;
    for (int s : {100000, 120000, 140000}) ASSERT_EQ(close.InsertSample(s, kTen), CutStatus::Ok);
    EXPECT_EQ(close.DragTo(120000, 300000, kTen, kTen, 44100, &now), CutStatus::Unmoved);
    EXPECT_EQ(now, 120000);
    EXPECT_EQ(Cuts(close), (std::vector<int32_t>{100000, 120000, 140000}));
    EXPECT_EQ(close.DragTo(123, 300000, kTen, kTen, 44100, &now), CutStatus::NotFound);
}

TEST(CutPoints, NudgeSteps) {
    const struct {
        int32_t rate, fine, coarse;
    } cases[] = {{44100, 441, 4410}, {22050, 220, 2205}, {11025, 110, 1102}, {8000, 80, 800}};
    for (const auto& c : cases) {
        EXPECT_EQ(CutPointTable::FineStep(c.rate), c.fine) << c.rate;
        EXPECT_EQ(CutPointTable::CoarseStep(c.rate), c.coarse) << c.rate;
    }
}

TEST(CutPoints, NudgesClampAndNeverReorder) {
    using B = CutPointTable::Boundary;
    CutPointTable t;
    ASSERT_EQ(t.InsertSample(1000, kTen), CutStatus::Ok);
    ASSERT_EQ(t.SetTitle(1000, "second"), CutStatus::Ok);
    // Row 2's start, earlier by 441: 559, then the clamp at 0 + 441, then it stays.
    auto r = t.Nudge(2, B::Start, -1, 441, kTen);
    EXPECT_EQ(r.status, CutStatus::Ok);
    EXPECT_EQ(t.At(1), 559);
    EXPECT_EQ(t.TitleOf(559), "second");
    r = t.Nudge(2, B::Start, -1, 441, kTen);
    EXPECT_EQ(t.At(1), 441);
    EXPECT_EQ(r.oldSample, 559);
    EXPECT_EQ(r.newSample, 441);
    r = t.Nudge(2, B::Start, -1, 441, kTen);
    EXPECT_EQ(r.status, CutStatus::Unmoved);
    EXPECT_EQ(t.At(1), 441);

    // End of row 1 is the same cut point: later by 4410.
    r = t.Nudge(1, B::End, +1, 4410, kTen);
    EXPECT_EQ(t.At(1), 4851);
    EXPECT_EQ(t.Rows(kTen, 44100)[1].Title, "second");

    // Within a step of the end, a later move would have to go backwards: it stays.
    CutPointTable last;
    ASSERT_EQ(last.InsertSample(kTen - 100, kTen), CutStatus::Ok);
    r = last.Nudge(2, B::Start, +1, 441, kTen);
    EXPECT_EQ(r.status, CutStatus::Unmoved);
    EXPECT_EQ(last.At(1), kTen - 100);

    // Neighbours less than a step apart: no jump past either of them.
    CutPointTable close;
    for (int s : {10000, 10100, 10300}) ASSERT_EQ(close.InsertSample(s, kTen), CutStatus::Ok);
    for (int dir : {-1, +1}) {
        r = close.Nudge(3, B::Start, dir, 441, kTen);
        EXPECT_EQ(r.status, CutStatus::Unmoved);
        r = close.Nudge(2, B::End, dir, 441, kTen);
        EXPECT_EQ(r.status, CutStatus::Unmoved);
    }
    EXPECT_EQ(Cuts(close), (std::vector<int32_t>{10000, 10100, 10300}));
    // The first part has no start to move, the last no end.
    EXPECT_EQ(close.Nudge(1, B::Start, -1, 441, kTen).status, CutStatus::NotFound);
    EXPECT_EQ(close.Nudge(4, B::End, +1, 441, kTen).status, CutStatus::NotFound);
}

}  // namespace
}  // namespace pl::cutter
