#pragma once

#include "engine/road/road_status.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace pl::road {
class Components;
class PcmReader;
}  // namespace pl::road

// The quick window's file list without widgets: its rows, how a file is added (kind, duration
// probe, refusals), how rows leave, and the per-row bar values. The window shows the rows
// through a model that listens to this list.
//
// Thread model: everything runs on the UI thread; a listener's calls happen synchronously
// inside the list's operations.
namespace pl::quick {

// A dropped path is taken when it ends in one of the list's audio endings.
bool AcceptedDrop(const std::string& path);

// The duration column's text: minutes (at least two digits), ":", seconds, ":00"; both rounded
// halves to even (125.7 -> "02:06:00", 6005 -> "100:05:00").
std::string DurationText(double seconds);

// The track column: the 1-based row number with at least three digits and a full stop.
std::string RowNumberText(int row);

// Bar values: an emptied bar holds this, a row being started holds kStartBar; a shown 0 % is 1.
inline constexpr double kEmptyBar = 0.001;
inline constexpr double kStartBar = 0.1;

struct Row {
    std::string key;        // the full path as added; unique in the list
    std::string fileName;   // the text after the last "/"
    std::string duration;   // empty until the probe answered
    uint32_t colour = 0;    // the text colour when the row was added (0x00BBGGRR)
    bool complete = false;  // the add finished (the row has its icon)
    double bar = 0;         // 0..100
    std::string convertedPath;
    bool stopped = false;   // the last conversion was cancelled: the bar shows where it stopped
    road::RoadResult why;   // why the last conversion of this row did not finish (Ok when it did)

    // That reason in English; empty when there is none.
    std::string problem() const { return why.ok() ? std::string() : why.text(); }
};

// Told of every change, so a view model can follow.
class ListListener {
public:
    virtual ~ListListener() = default;
    virtual void rowsInserting(int first, int last) = 0;  // 0-based, before
    virtual void rowsInserted() = 0;
    virtual void rowsRemoving(int first, int last) = 0;
    virtual void rowsRemoved() = 0;
    virtual void rowChanged(int row) = 0;                  // 0-based
};

// Where the add gets durations: the codec components and the window's reader.
struct Probes {
    road::Components* components = nullptr;
    road::PcmReader* reader = nullptr;
};

// What an add did. `message` (empty when none) is the box the window shows; `useLine` says the
// message starts with that language line followed by two line breaks.
struct AddOutcome {
    bool added = false;    // a row exists for the path now (possibly without its duration)
    bool complete = false; // the row got its duration and icon
    int languageLine = -1; // >= 0: the message begins with that line, then CR LF CR LF
    std::string message;
};

class QuickList {
public:
    void setListener(ListListener* l) { listener_ = l; }

    int size() const { return static_cast<int>(rows_.size()); }
    const Row& row(int index) const { return rows_.at(static_cast<std::size_t>(index)); }
    int find(const std::string& key) const;  // 0-based, -1 when absent

    // Adds one file, probing its duration the way its kind asks (see the .cpp).
    AddOutcome add(const std::string& path, uint32_t colour, const Probes& probes);

    // Removes row `index` (0-based); the rows below move up, their bars with them.
    void remove(int index);
    void clear();

    void setBar(int index, double value);
    void setConvertedPath(int index, const std::string& path);
    // The row's conversion was cancelled; the road's result says so (tooltip).
    void setStopped(int index, const road::RoadResult& why);
    // Why the row did not finish (the road's own result); an Ok result clears it.
    void setProblem(int index, const road::RoadResult& why);

private:
    void append(const std::string& path, uint32_t colour);
    void changed(int index);

    std::vector<Row> rows_;
    ListListener* listener_ = nullptr;
};

}  // namespace pl::quick
