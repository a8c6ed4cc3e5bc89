// The quick window's list without widgets: durations, kinds, adds with their probes and
// refusals, removal and the bars that move with their rows.
#include <gtest/gtest.h>

#include "windows/converter/quick/quick_list.h"
#include "tests/engine/road/road_fakes.h"
#include "tests/support/test_support.h"

namespace {

using pl::quick::AddOutcome;
using pl::quick::QuickList;
using pl::road::test::FakeComponents;
using pl::road::test::FakeReader;

TEST(QuickDuration, TextRoundsHalvesToEvenAndWidensMinutes) {
    const struct {
        double seconds;
        const char* text;
    } cases[] = {
        {0, "00:00:00"},     {125, "02:05:00"},   {125.7, "02:06:00"}, {6005, "100:05:00"},
        {124.5, "02:04:00"}, {125.5, "02:06:00"}, {59.6, "01:00:00"},  {-3, "00:00:00"},
    };
    for (const auto& c : cases) EXPECT_EQ(pl::quick::DurationText(c.seconds), c.text) << c.seconds;
}

TEST(QuickDrop, EndingsAreTakenWithoutRegardToCaseAndWithoutADot) {
    const struct {
        const char* path;
        bool dropped;
    } cases[] = {
        {"/a/x.FLAC", true}, {"/a/x.alac", true},     {"/a/x.M4A", true},  {"/a/x.ac3", true},
        {"/a/x.apl", true},  {"/a/x.mp+", true},      {"/a/x.Mp3", true},  {"/a/songwav", true},
        {"/a/x.wma", true},  {"/a/notes.txt", false}, {"/a/x.mp4", false}, {"/a/x.opus", false},
    };
    for (const auto& c : cases) EXPECT_EQ(pl::quick::AcceptedDrop(c.path), c.dropped) << c.path;
}

TEST(QuickRowNumbers, AtLeastThreeDigitsAndAFullStop) {
    EXPECT_EQ(pl::quick::RowNumberText(1), "001.");
    EXPECT_EQ(pl::quick::RowNumberText(42), "042.");
    EXPECT_EQ(pl::quick::RowNumberText(1234), "1234.");
}

struct AddFixture : ::testing::Test {
    pl::test::ScratchDir dir;
    std::string m(const std::string& name) const { return (dir / name).string(); }
    QuickList list;
    FakeComponents comp;
    FakeReader reader;
    pl::quick::Probes probes{&comp, &reader};
};

TEST_F(AddFixture, EachKindIsProbedAndListedAsItsRuleSays) {
    // Files whose first bytes are those of their kind; "renamed.flac" holds no FLAC stream.
    for (const char* n : {"c.flac", "d.ape", "e.mpc", "f.aac", "short.aac", "short.m4a", "broken.flac", "locked.wma",
                          "unknown.ogg"})
        pl::road::test::writeContent(m(n));
    pl::road::test::writeBytes(m("renamed.flac"), 64);
    reader.files[m("a.wav")] = 44100 * 124 + 22050;  // 124.5 s
    reader.files[m("b.wav")] = 44100 * 125 + 22050;  // 125.5 s
    reader.files[m("renamed.flac")] = 44100 * 4;
    pl::road::test::writeContent(m("a.wav"), 10);
    pl::road::test::writeContent(m("b.wav"), 10);
    comp.durations[m("c.flac")] = 7;
    comp.durations[m("d.ape")] = 65;
    comp.durations[m("e.mpc")] = 3;
    comp.durations[m("f.aac")] = 10;
    const std::string cantAdd = "Can't add : \r\n";
    const struct {
        std::string name;
        bool added, complete;
        const char* duration;
        std::string message;  // after the path
    } cases[] = {
        {"a.wav", true, true, "02:04:00", ""},
        {"b.wav", true, true, "02:06:00", ""},
        {"c.flac", true, true, "00:07:00", ""},
        {"d.ape", true, true, "01:05:00", ""},
        {"e.mpc", true, true, "00:03:00", ""},
        {"f.aac", true, true, "00:10:00", ""},
        {"renamed.flac", true, true, "00:04:00", ""},  // probed by the reader, as the road reads it
        // AAC family of a second or less: refused, with the AAC notice only for ".aac".
        {"short.aac", false, false, "",
         "\r\n\r\nThe file is not in a known AAC format for Brandlow. Maybe Invalid Channel number or protected "
         "file."},
        {"short.m4a", false, false, "", ""},
        // Listed before the probe: the row stays without its duration when the probe fails.
        {"broken.flac", true, false, "", ""},
        // The reader cannot open it: no row.
        {"locked.wma", false, false, "", "\r\n\r\nYou wma file is it DRM protected ?"},
        {"unknown.ogg", false, false, "", ""},
    };
    for (const auto& c : cases) {
        const int before = list.size();
        const AddOutcome out = list.add(m(c.name), 0x4040, probes);
        EXPECT_EQ(out.added, c.added) << c.name;
        EXPECT_EQ(out.complete, c.complete) << c.name;
        EXPECT_EQ(out.message, c.complete ? std::string() : cantAdd + m(c.name) + c.message) << c.name;
        EXPECT_EQ(list.size(), before + (c.added ? 1 : 0)) << c.name;
        if (c.added) {
            EXPECT_EQ(list.row(list.size() - 1).duration, c.duration) << c.name;
            EXPECT_EQ(list.row(list.size() - 1).complete, c.complete) << c.name;
        }
    }
    EXPECT_EQ(list.row(0).fileName, "a.wav");
    EXPECT_EQ(list.row(0).colour, 0x4040u);
    EXPECT_EQ(reader.opens, reader.closes + 2);  // the two refused opens leave nothing open
}

TEST_F(AddFixture, ASecondAddOfOnePathNamesItAndAddsNothing) {
    reader.files["/m/a.wav"] = 44100;
    ASSERT_TRUE(list.add("/m/a.wav", 1, probes).added);
    const AddOutcome again = list.add("/m/a.wav", 1, probes);
    EXPECT_FALSE(again.added);
    EXPECT_EQ(again.languageLine, 45);
    EXPECT_EQ(again.message, "/m/a.wav");
    EXPECT_EQ(list.size(), 1);
    // Keys compare exactly: another case is another file.
    reader.files["/m/A.wav"] = 44100;
    EXPECT_TRUE(list.add("/m/A.wav", 1, probes).added);
}

TEST_F(AddFixture, BarsMoveWithTheirRowsOnRemoval) {
    for (const char* p : {"/m/1.wav", "/m/2.wav", "/m/3.wav", "/m/4.wav"}) {
        reader.files[p] = 44100;
        ASSERT_TRUE(list.add(p, 0, probes).added);
    }
    list.setBar(0, 10);
    list.setBar(1, 20);
    list.setBar(2, 30);
    list.setBar(3, 40);
    list.remove(1);
    ASSERT_EQ(list.size(), 3);
    EXPECT_EQ(list.row(0).bar, 10);
    EXPECT_EQ(list.row(1).bar, 30);
    EXPECT_EQ(list.row(1).key, "/m/3.wav");
    EXPECT_EQ(list.row(2).bar, 40);
    list.remove(7);  // no such row
    EXPECT_EQ(list.size(), 3);
    list.clear();
    EXPECT_EQ(list.size(), 0);
    EXPECT_EQ(list.find("/m/1.wav"), -1);
}

}  // namespace
