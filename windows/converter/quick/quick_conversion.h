#pragma once

#include <string>

#include "engine/road/road.h"

// The quick window's conversion walk over its list, on the shared road: "Convert !" (every row
// in list order), "Convert Now" (one row) and "Cancel". No widgets: the window implements
// QuickView, tests hand in a fake.
//
// Thread model: everything runs on the UI thread. The road pumps events from inside a row
// (after each block and in every progress event), so cancel() and the window's other handlers
// run re-entrantly in the middle of a row; while converting() is true the window refuses every
// command that would change the list or start another conversion.
namespace pl::quick {

// How a row's conversion ended, for the row's tooltip and the status bar. Partial: an output
// was written but the input ended well before its announced length.
enum class RowEnd { Converted, Partial, Failed, Cancelled, Missing };

class QuickView {
public:
    virtual ~QuickView() = default;
    // Rows are 1-based here, as the window counts them.
    virtual int rowCount() const = 0;
    virtual std::string rowKey(int row) const = 0;
    virtual std::string rowFileName(int row) const = 0;
    virtual void setFileLabel(const std::string& text) = 0;      // "File : " and the name
    virtual void setPositionLabel(const std::string& text) = 0;  // "3 / 10"
    virtual std::string fileLabelText() const = 0;               // the "File : " text in the current language
    // Every row deselected, then this one selected and scrolled into view.
    virtual void showCurrentRow(int row) = 0;
    // Converting: only Cancel among the commands; idle: the reverse.
    virtual void setConverting(bool on) = 0;
    virtual void setRowBar(int row, double value) = 0;
    virtual void setRowOutput(int row, const std::string& path) = 0;
    // `why` says what went wrong (Ok for a converted row).
    virtual void rowEnded(int row, RowEnd end, const road::RoadResult& why) = 0;
    // The window's progress strip: its label reads "<percent> %", its picture fills to match.
    virtual void setStrip(int percent) = 0;
    // The output configuration, read at each row.
    virtual bool saveBesideSource() const = 0;
    virtual std::string outputFolder() const = 0;
    virtual void setOutputFolder(const std::string& folder) = 0;
    virtual std::string formatText() const = 0;
    virtual void pumpEvents() = 0;
};

class QuickConversion {
public:
    QuickConversion(QuickView& view, road::ConversionRoad& road, road::CancelFlags& cancel);

    // "Convert !": every row present now, in order; stops before the next row after a cancel.
    void convertAll();
    // "Convert Now" on one row (1-based).
    void convertOneRow(int row);
    // "Cancel": only while converting; tells every component, then stops the walk.
    void cancel();

    bool converting() const { return converting_; }
    // The row being converted (1-based), 0 before the first.
    int convertingRow() const { return convertingRow_; }
    bool cancelled() const { return cancel_.all; }

    // The strip's display rule for a percentage report (also what the Monkey's Audio progress
    // and the codec controls' events come to): nothing when the strip already shows it;
    // else the strip shows it and the row's bar takes it, 0 shown as 1.
    void showPercent(int percent);

private:
    enum class Next { Go, Stop };
    Next runRow(int row, bool one);
    void start();
    void endState();
    void setConverting(bool on);

    struct Bar;
    QuickView& view_;
    road::ConversionRoad& road_;
    road::CancelFlags& cancel_;
    bool converting_ = false;
    bool running_ = false;
    int convertingRow_ = 0;
    int shown_ = 0;  // the strip's percentage
};

}  // namespace pl::quick
