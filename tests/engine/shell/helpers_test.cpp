/*
 * Checks the rounding helpers and the two progress callbacks without a window or a real
 * conversion. Fake views record what the callbacks draw: a test registers one by pointer, calls
 * the callback with a value in thousandths of a percent and compares what arrived. The registered
 * pointer is shared state and the fakes live on the test's stack, so each is unregistered with
 * nullptr before the test ends.
 */
#include "engine/shell/monkey_progress.h"
#include "platform/text/rounding.h"

#include <QCoreApplication>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

QCoreApplication& app() {
    // QCoreApplication keeps references to argc and argv for its whole life, so they are static
    // like the object itself.
    static int argc = 1;
    static char name[] = "shell_core_tests";
    static char* argv[] = {name, nullptr};
    static QCoreApplication a(argc, argv);
    return a;
}

struct FakeQuick : pl::QuickProgressView {
    QString label = "0 %";
    double imageWidth = -1;
    int row = -1;
    double rowValue = -1;
    // Counts setter calls, so a needless redraw shows even when it sets the same value.
    int changes = 0;
    QString percentLabel() const override { return label; }
    void setPercentLabel(const QString& t) override { label = t, ++changes; }
    double frameWidthTwips() const override { return 6405; }
    void setImageWidthTwips(double w) override { imageWidth = w, ++changes; }
    void setRowBarValue(int r, double v) override { row = r, rowValue = v, ++changes; }
};

struct FakeBar : pl::BatchProgressBar {
    std::vector<int> values;
    void SetValue(int p) override { values.push_back(p); }
};

}  // namespace

TEST(Rounding, HalvesGoToTheEvenNeighbour) {
    struct Case {
        double in;
        long long out;
    } cases[] = {{0.5, 0}, {1.5, 2}, {2.5, 2}, {3.5, 4}, {2.4999, 2}, {2.5001, 3},
                 {-0.5, 0}, {-1.5, -2}, {-2.5, -2}, {-2.6, -3}, {7, 7}};
    for (const auto& c : cases) EXPECT_EQ(pl::RoundHalfEven(c.in), c.out) << c.in;
    static_assert(pl::TwipsToPixels(7080) == 472 && pl::TwipsToPixels(8625) == 575);
    EXPECT_EQ(pl::TwipsToPixels(9195), 613);
    EXPECT_EQ(pl::TwipsToPixels(29.5), 2);  // 30 / 15 ...
    EXPECT_EQ(pl::TwipsToPixels(28.5), 1);  // ... 28 / 15, the remainder dropped
    EXPECT_EQ(pl::ToInt16(32767.4), 32767);
    EXPECT_FALSE(pl::ToInt16(32768));
    EXPECT_EQ(pl::SignPlaceNumber(3), " 3");
    EXPECT_EQ(pl::SignPlaceNumber(-3), "-3");
}

TEST(MonkeyProgress, PercentageTable) {
    // Thousandths of a percent, with halves going to even: 1500 is 1.5 and gives 2, 50500 is 50.5
    // and gives 50. Results stay within 0 to 100.
    struct Case {
        int value, percent;
    } cases[] = {{0, 0},      {499, 0},     {500, 0},      {1500, 2},     {50499, 50},
                 {50500, 50}, {51500, 52},  {99999, 100},  {100000, 100}, {100001, 100},
                 {250000, 100}, {-5000, 0}};
    for (const auto& c : cases) EXPECT_EQ(pl::MonkeyPercent(c.value), c.percent) << c.value;
}

TEST(MonkeyProgress, DrawsOnlyOnAChangeAndAlwaysPumpsEvents) {
    app();
    FakeQuick view;
    pl::SetQuickProgressView(&view);
    pl::ConvertingRow = 3;
    int pumped = 0;
    // A zero timer fires only when events are processed, so pumped rises only if the callback
    // pumps them.
    auto post = [&] { QTimer::singleShot(0, [&] { ++pumped; }); };

    post();
    EXPECT_EQ(pl::MonkeyProgress(50499), 0);
    EXPECT_EQ(view.label, "50 %");
    EXPECT_DOUBLE_EQ(view.imageWidth, (6405 - 60) * 50 / 100.0);
    // The view gets a row one below ConvertingRow, here 3 - 1.
    EXPECT_EQ(view.row, 2);
    EXPECT_EQ(view.rowValue, 50);
    EXPECT_EQ(pumped, 1);

    int changes = view.changes;
    post();
    EXPECT_EQ(pl::MonkeyProgress(50100), 0);  // the same percentage: nothing changes ...
    EXPECT_EQ(view.changes, changes);
    EXPECT_EQ(pumped, 2);  // ... but events are still pumped

    pl::MonkeyProgress(0);  // 0 % shows on the row bar as 1
    EXPECT_EQ(view.label, "0 %");
    EXPECT_EQ(view.rowValue, 1);
    pl::SetQuickProgressView(nullptr);

    FakeBar bar;
    pl::SetBatchProgressBar(&bar);
    post();
    EXPECT_EQ(pl::MonkeyProgressBatch(51500), 0);
    pl::MonkeyProgressBatch(51500);
    pl::MonkeyProgressBatch(150000);
    pl::SetBatchProgressBar(nullptr);
    // The batch callback passes repeats on, unlike the quick one, and caps 150000 at 100.
    EXPECT_EQ(bar.values, (std::vector<int>{52, 52, 100}));
    EXPECT_EQ(pumped, 3);
}
