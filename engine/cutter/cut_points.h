#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The cut points of the open document and the titles of its parts, without widgets.
//
// Cut points are sample positions, kept ascending and distinct, at most 100. Part numbers:
// 0 is the first part [0, cut 1), k (1 <= k < n) is [cut k, cut k+1), -1 is the last part
// [cut n, total). Titles are records keyed by the first sample of their part, kept in the order
// the cut points were set; every lookup goes by that sample, so titles follow their parts
// whatever order the cut points are in. The window thread alone uses a table.
namespace pl::cutter {

struct PartTitle {
    std::string Title;
    int32_t StartSample = 0;
};

// One row of the parts list, in part order.
struct PartRow {
    std::string Name;          // "Part.01" ... "Part.101"
    int64_t StartSample = 0;
    int64_t EndSample = 0;     // one sample before the next cut point; the last part ends at total
    int64_t DurationSamples = 0;
    std::string Start, End, Duration;  // time texts (mm:ss.cc)
    std::string Title;
    std::string SampleStart;   // the first sample in decimal digits: the key of the part's title
};

enum class CutStatus {
    Ok,
    Outside,      // not strictly inside the document
    Full,         // already 100 cut points
    Duplicate,    // a cut point stands at that sample already
    FirstPart,    // the first part has no entry cut point
    NoCutPoints,
    NotFound,
    Unmoved,      // the move would pass a neighbour or an end: the cut point stays
};

class CutPointTable {
public:
    static constexpr int kMaxCutPoints = 100;

    CutPointTable() { Reset(); }

    // No cut point, one empty title record (the first part's).
    void Reset();

    int Count() const { return static_cast<int>(points_.size()) - 1; }
    // Cut point k, 1..Count(); 0 gives 0 (the first part's start).
    int32_t At(int k) const { return points_[static_cast<std::size_t>(k)]; }
    const std::vector<int32_t>& Points() const { return points_; }  // element 0 is 0
    const std::vector<PartTitle>& Titles() const { return titles_; }

    // The sample under x on a picture of the given width: total / width × x, rounded.
    static int64_t SampleAtX(double x, double width, int64_t total);
    // The x of a sample, in single precision as the picture uses it.
    static float XOfSample(int64_t sample, double width, int64_t total);

    // Adds a cut point at the sample under x (0 < x < width), with a fresh untitled record, and
    // sorts. Refused: Outside, Full, and Duplicate (a part of length zero).
    [[nodiscard]] CutStatus InsertAtX(double x, double width, int64_t total);
    [[nodiscard]] CutStatus InsertSample(int64_t sample, int64_t total);

    // Bubble sort of the cut points alone, equal neighbours never swapped.
    void Sort();

    // The part under x (needs at least one cut point and total > 0): 0 left of the first cut,
    // -1 on or right of the last, else the k with x(k) <= x < x(k+1). Compared in single precision.
    int PartAtX(float x, double width, int64_t total) const;

    // First and one-past-last sample of a part.
    int64_t PartStart(int part) const;
    int64_t PartEnd(int part, int64_t total) const;

    // The parts list: empty without cut points, else Count() + 1 rows.
    std::vector<PartRow> Rows(int64_t total, int32_t sampleRate) const;

    // The title of the part starting at startSample (the first record with that sample takes
    // it); NotFound when no record has it.
    [[nodiscard]] CutStatus SetTitle(int64_t startSample, const std::string& title);
    // The title shown for the part starting at startSample ("" when none).
    std::string TitleOf(int64_t startSample) const;

    // Removes the cut point that starts the selected part, and its title record.
    [[nodiscard]] CutStatus DeleteEntryCutPoint(int selectedPart);
    // No cut point left; every title is lost.
    void DeleteAll() { Reset(); }

    // Margin a dragged cut point keeps from its neighbours and the ends: 50 hundredths of a
    // second, 50 × round(rate / 100) samples (22050 at 44100 Hz, 11000 at 22050 Hz).
    static int64_t DragMargin(int32_t sampleRate);
    // Moves the cut point at dragSample towards proposedX, kept at least one margin from its
    // neighbours and the ends; its title follows. Unmoved when the neighbours stand closer than
    // two margins (the cut point would have to pass one). newSample gets where it now stands.
    [[nodiscard]] CutStatus DragTo(int32_t dragSample, double proposedX, double width, int64_t total,
                                   int32_t sampleRate, int32_t* newSample);

    // Nudge steps: round(rate / 100) and round(rate / 10) samples, halves to even.
    static int32_t FineStep(int32_t sampleRate);
    static int32_t CoarseStep(int32_t sampleRate);

    enum class Boundary { Start, End };
    struct NudgeResult {
        CutStatus status = CutStatus::Unmoved;
        int index = 0;          // the cut point concerned, 1..Count()
        int32_t oldSample = 0;
        int32_t newSample = 0;
    };
    // Moves the start (cut row-1) or end (cut row) of list row `row` (1-based) by step samples,
    // earlier (direction < 0) or later. The cut point keeps one step from its neighbours (0 and
    // total at the ends); a move that cannot keep that without going against the arrow or past a
    // neighbour leaves it where it is. Its title follows.
    NudgeResult Nudge(int row, Boundary boundary, int direction, int32_t step, int64_t total);

private:
    void MoveTitle(int32_t from, int32_t to);

    std::vector<int32_t> points_;   // [0] = 0, then the cut points
    std::vector<PartTitle> titles_;
};

}  // namespace pl::cutter
