/*
 * Keeps the positions that divide a document into parts and the titles that go with them, and
 * turns picture coordinates and list rows into changes to both. Element 0 of points_ is a fixed 0,
 * so a part number doubles as the index of the part's first sample. The titles stand in a second
 * array that is not sorted along with the first; the start sample is the only link, so a change to
 * a cut point has to reach its record as well. Refusals come back as a status before either array
 * is touched.
 */
#include "engine/cutter/cut_points.h"

#include "engine/cutter/time_text.h"
#include "platform/text/rounding.h"

#include <algorithm>
#include <cstdio>

namespace pl::cutter {

// Count() is the size of points_ less one, so the leading 0 has to be there even with no cut
// point.
void CutPointTable::Reset() {
    points_.assign(1, 0);
    titles_.assign(1, PartTitle{});
}

int64_t CutPointTable::SampleAtX(double x, double width, int64_t total) {
    if (width <= 0) return 0;
    return RoundHalfEven(static_cast<double>(total) / width * x);
}

float CutPointTable::XOfSample(int64_t sample, double width, int64_t total) {
    if (total <= 0) return 0;
    return static_cast<float>(width / static_cast<double>(total) * static_cast<double>(sample));
}

CutStatus CutPointTable::InsertAtX(double x, double width, int64_t total) {
    // Written as a negation so that a NaN x is refused too. An x inside the picture can still
    // round to an end: with width 200 and total 1000, x = 0.05 gives 0.25, so sample 0, which
    // InsertSample refuses.
    if (!(x > 0 && x < width)) return CutStatus::Outside;
    if (Count() >= kMaxCutPoints) return CutStatus::Full;
    return InsertSample(SampleAtX(x, width, total), total);
}

CutStatus CutPointTable::InsertSample(int64_t sample, int64_t total) {
    if (Count() >= kMaxCutPoints) return CutStatus::Full;
    // A cut at either end, or on another cut, would make a part without a single sample.
    if (sample <= 0 || sample >= total || sample > INT32_MAX) return CutStatus::Outside;
    // Titles are found by start sample, so two cut points on one sample could not be told apart.
    // The search skips element 0, which is no cut point.
    if (std::find(points_.begin() + 1, points_.end(), sample) != points_.end()) return CutStatus::Duplicate;
    points_.push_back(static_cast<int32_t>(sample));
    const int n = Count();
    // Records 0..n, plus one spare that no lookup reaches.
    titles_.resize(static_cast<std::size_t>(n) + 2);
    titles_[0].StartSample = 0;
    // Overwrites the whole record, which may be the spare of an earlier insert; it goes in at the
    // end, whatever place the cut point takes after sorting.
    titles_[static_cast<std::size_t>(n)] = PartTitle{std::string(), static_cast<int32_t>(sample)};
    Sort();
    return CutStatus::Ok;
}

void CutPointTable::Sort() {
    const int n = Count();
    bool swapped = true;
    while (swapped) {
        swapped = false;
        // Begins at 1 to leave the leading 0 alone. After an insert only the last element can be
        // out of place: {0, 100, 300, 200} takes one pass with a swap and one without, which ends
        // the loop.
        for (int i = 1; i < n; ++i) {
            if (points_[i] > points_[i + 1]) {
                std::swap(points_[i], points_[i + 1]);
                swapped = true;
            }
        }
    }
}

// With cuts at 250 and 750, width 200 and total 1000, the cuts lie at x = 50 and 150: x = 49 gives
// 0, x = 100 gives 1 and x = 150 gives -1.
int CutPointTable::PartAtX(float x, double width, int64_t total) const {
    const int n = Count();
    if (n < 1 || total <= 0) return 0;
    auto X = [&](int k) { return XOfSample(points_[static_cast<std::size_t>(k)], width, total); };
    if (X(1) > x) return 0;
    if (x >= X(n)) return -1;
    for (int i = 1; i < n; ++i)
        if (X(i) <= x && X(i + 1) > x) return i;
    return 0;
}

int64_t CutPointTable::PartStart(int part) const {
    if (part == 0 || Count() == 0) return 0;
    if (part < 0) return points_.back();
    // A number above the last cut point is taken as the last one, which keeps the index in range.
    return points_[static_cast<std::size_t>(std::min(part, Count()))];
}

int64_t CutPointTable::PartEnd(int part, int64_t total) const {
    const int n = Count();
    if (part < 0 || n == 0 || part >= n) return total;
    return points_[static_cast<std::size_t>(part) + 1];
}

std::string CutPointTable::TitleOf(int64_t startSample) const {
    std::string title;
    // Stops short of the spare record. Its start sample is 0, like the first part's, and since a
    // later match wins here, its empty title would hide the real one.
    const std::size_t last = std::min(titles_.size(), static_cast<std::size_t>(Count()) + 1);
    for (std::size_t i = 0; i < last; ++i)
        if (titles_[i].StartSample == startSample) title = titles_[i].Title;
    return title;
}

std::vector<PartRow> CutPointTable::Rows(int64_t total, int32_t rate) const {
    std::vector<PartRow> rows;
    const int n = Count();
    if (n < 1) return rows;
    rows.reserve(static_cast<std::size_t>(n) + 1);
    // Row r is the part that starts at points_[r - 1]. EndSample is the part's own last sample
    // here, except in the last row, whereas PartEnd gives the sample after it.
    for (int r = 1; r <= n + 1; ++r) {
        PartRow row;
        char name[16];
        std::snprintf(name, sizeof name, "Part.%02d", r);
        row.Name = name;
        row.StartSample = points_[static_cast<std::size_t>(r) - 1];
        row.EndSample = r <= n ? points_[static_cast<std::size_t>(r)] - 1 : total;
        row.DurationSamples = row.EndSample - row.StartSample;
        row.Start = SecondeToTimeText(SampleToSecondeD(row.StartSample, rate));
        row.End = SecondeToTimeText(SampleToSecondeD(row.EndSample, rate));
        row.Duration = SecondeToTimeText(SampleToSecondeD(row.DurationSamples, rate));
        row.SampleStart = std::to_string(row.StartSample);
        row.Title = TitleOf(row.StartSample);
        rows.push_back(std::move(row));
    }
    return rows;
}

CutStatus CutPointTable::SetTitle(int64_t startSample, const std::string& title) {
    const std::size_t last = std::min(titles_.size(), static_cast<std::size_t>(Count()) + 1);
    for (std::size_t i = 0; i < last; ++i) {
        if (titles_[i].StartSample == startSample) {
            titles_[i].Title = title;
            return CutStatus::Ok;
        }
    }
    return CutStatus::NotFound;
}

// Must run with each move of a cut point, or the title stays keyed to a sample where no part
// starts. The callers pass a cut point as from, so it matches neither the first part's record nor
// the spare, both at 0.
void CutPointTable::MoveTitle(int32_t from, int32_t to) {
    for (PartTitle& t : titles_) {
        if (t.StartSample == from) {
            t.StartSample = to;
            return;
        }
    }
}

CutStatus CutPointTable::DeleteEntryCutPoint(int selectedPart) {
    const int n = Count();
    if (n < 1) return CutStatus::NoCutPoints;
    if (selectedPart == 0) return CutStatus::FirstPart;
    // The last part is selected as -1, not as n, so n is refused as well.
    if (selectedPart > n - 1 || selectedPart < -1) return CutStatus::NotFound;
    const int32_t a = selectedPart == -1 ? points_.back() : points_[static_cast<std::size_t>(selectedPart)];
    auto it = std::find(points_.begin() + 1, points_.end(), a);
    if (it == points_.end()) return CutStatus::NotFound;
    // Its title record goes; the records after it move down one place.
    for (std::size_t c = 0; c <= static_cast<std::size_t>(n) && c < titles_.size(); ++c) {
        if (titles_[c].StartSample == a) {
            titles_.erase(titles_.begin() + static_cast<std::ptrdiff_t>(c));
            break;
        }
    }
    points_.erase(it);
    titles_.resize(static_cast<std::size_t>(Count()) + 1);
    // With the last cut point gone the document is whole again, and the first part's title is
    // dropped too.
    if (Count() == 0) titles_[0] = PartTitle{};
    return CutStatus::Ok;
}

int64_t CutPointTable::DragMargin(int32_t rate) {
    return 50 * RoundHalfEven(static_cast<double>(rate) / 100);
}

CutStatus CutPointTable::DragTo(int32_t dragSample, double proposedX, double width, int64_t total, int32_t rate,
                                int32_t* newSample) {
    // Set before the checks, so a refused drag reports the old position.
    if (newSample) *newSample = dragSample;
    const int n = Count();
    int j = 0;
    for (int i = 1; i <= n; ++i) {
        if (points_[static_cast<std::size_t>(i)] == dragSample) {
            j = i;
            break;
        }
    }
    if (j == 0 || width <= 0 || total <= 0) return CutStatus::NotFound;
    const int64_t margin = DragMargin(rate);
    const int64_t lower = j == 1 ? margin : points_[static_cast<std::size_t>(j) - 1] + margin;
    const int64_t upper = j == n ? total - margin : points_[static_cast<std::size_t>(j) + 1] - margin;
    // Neighbours closer than two margins: any place would pass one of them.
    if (lower > upper) return CutStatus::Unmoved;
    const float p = static_cast<float>(proposedX);
    double newX;
    // Bounds and pointer are compared as x values in single precision. With width 200, total
    // 100000 and upper = 56000, the bound lies at x = 112, so a proposed 120 becomes 112, which is
    // sample 56000 again.
    if (static_cast<float>(width / total * upper) < p)
        newX = static_cast<double>(RoundHalfEven(width / total * upper));
    else if (static_cast<float>(width / total * lower) > p)
        newX = static_cast<double>(RoundHalfEven(width / total * lower));
    else
        newX = static_cast<double>(RoundHalfEven(p));
    // Whole twips back to samples can land a little outside the bounds: keep them.
    const int64_t s = std::clamp(SampleAtX(newX, width, total), lower, upper);
    points_[static_cast<std::size_t>(j)] = static_cast<int32_t>(s);
    MoveTitle(dragSample, static_cast<int32_t>(s));
    Sort();
    if (newSample) *newSample = static_cast<int32_t>(s);
    return s == dragSample ? CutStatus::Unmoved : CutStatus::Ok;
}

// A half goes to the even number: 22050 Hz gives 220.5, so 220 samples.
int32_t CutPointTable::FineStep(int32_t rate) { return static_cast<int32_t>(RoundHalfEven(rate / 100.0)); }
int32_t CutPointTable::CoarseStep(int32_t rate) { return static_cast<int32_t>(RoundHalfEven(rate / 10.0)); }

CutPointTable::NudgeResult CutPointTable::Nudge(int row, Boundary boundary, int direction, int32_t step,
                                                int64_t total) {
    NudgeResult r;
    const int n = Count();
    // The end of one row and the start of the next are the same cut point. The start of row 1 and
    // the end of the last row are none, and give NotFound.
    const int j = boundary == Boundary::Start ? row - 1 : row;
    if (j < 1 || j > n || step <= 0) {
        r.status = CutStatus::NotFound;
        return r;
    }
    r.index = j;
    const int64_t old = points_[static_cast<std::size_t>(j)];
    const int64_t L = j == 1 ? 0 : points_[static_cast<std::size_t>(j) - 1];
    const int64_t U = j == n ? total : points_[static_cast<std::size_t>(j) + 1];
    int64_t target;
    // Moving earlier from 1000 by 80 with a neighbour at 900, the target 920 is raised to 980.
    // With the neighbour at 950 it would be 1030, against the arrow, so nothing moves.
    if (direction < 0)
        target = old - step < L + step ? L + step : old - step;
    else
        target = old + step > U - step ? U - step : old + step;
    r.oldSample = r.newSample = static_cast<int32_t>(old);
    // The clamp may point against the arrow or past the other neighbour when the neighbours are
    // close: then the cut point stays, so the order always holds.
    const bool withArrow = direction < 0 ? target < old : target > old;
    if (!withArrow || target <= L || target >= U) return r;
    // The target lies strictly between the neighbours, so no sort is needed.
    points_[static_cast<std::size_t>(j)] = static_cast<int32_t>(target);
    MoveTitle(static_cast<int32_t>(old), static_cast<int32_t>(target));
    r.newSample = static_cast<int32_t>(target);
    r.status = CutStatus::Ok;
    return r;
}

}  // namespace pl::cutter
