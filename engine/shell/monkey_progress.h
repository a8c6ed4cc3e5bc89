#pragma once

#include <QString>

#include "platform/monkey/monkey_percent.h"

// The two progress callbacks given to the Monkey's Audio calls (CompressFile, DecompressFile).
// The library calls them on the UI thread with the percentage done x 1000; each shows the
// percentage on its window's bar, pumps pending events once (a Cancel click is handled there,
// re-entrantly) and returns 0 so that the library goes on. Cancelling goes through the kill
// flag, never through the result.
namespace pl {


// What MonkeyProgress draws on: the quick window's progress frame, its percentage label and the
// bar of the row being converted. The quick window implements it and registers itself.
class QuickProgressView {
public:
    virtual ~QuickProgressView() = default;
    virtual QString percentLabel() const = 0;             // "Label6", e.g. "50 %"
    virtual void setPercentLabel(const QString& text) = 0;
    virtual double frameWidthTwips() const = 0;           // "Picture1"
    virtual void setImageWidthTwips(double width) = 0;    // "Image4"
    virtual void setRowBarValue(int rowIndex, double value) = 0;  // "Progressconvert"(rowIndex)
};

// What MonkeyProgressBatch draws on: the batch window's progress bar.
class BatchProgressBar {
public:
    virtual ~BatchProgressBar() = default;
    virtual void SetValue(int percent) = 0;
};

// The targets in use (nullptr: the value is computed, nothing drawn). Set by the windows.
void SetQuickProgressView(QuickProgressView* view);
void SetBatchProgressBar(BatchProgressBar* bar);

// 1-based row of the quick list being converted; MonkeyProgress draws on row ConvertingRow - 1.
extern int ConvertingRow;

// Quick window: when the label does not already read "<p> %": image width := (frame width -
// 60) x p / 100, label := "<p> %", row bar := p (1 when p is 0). Then events are pumped.
int MonkeyProgress(int value);

// Batch window: SetValue(p) on every call, then events are pumped.
int MonkeyProgressBatch(int value);

}  // namespace pl
