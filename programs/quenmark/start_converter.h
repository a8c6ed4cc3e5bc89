#pragma once

#include <QStringList>
#include <memory>

namespace pl {

class BatchConverter;
class Audiotool;

// The converter's entry procedure: locates the settings file, shows the start picture, pumps
// pending events once so it paints, then loads and shows the batch converter window (whose load
// may show the language chooser and closes the start picture). Returns that window, owned by
// the caller (the program keeps it for its whole run).
BatchConverter* StartConverter();

// The converter's two windows, at most one of each, each made and loaded when it is first
// shown. Showing one hides the other: the quick window's banner shows the batch window, the
// batch window's Option menu has an entry that shows the quick window. Closing either one ends
// the program (each window's own close rules).
class ConverterWindows {
public:
    ConverterWindows();
    ~ConverterWindows();
    ConverterWindows(const ConverterWindows&) = delete;
    ConverterWindows& operator=(const ConverterWindows&) = delete;

    BatchConverter* ShowBatch();
    Audiotool* ShowQuick();
    BatchConverter* batch() const { return batch_.get(); }
    Audiotool* quick() const { return quick_.get(); }

    // The start of the program: "--quick" among the arguments opens the quick window first,
    // else the batch window.
    void Start(const QStringList& arguments);

private:
    std::unique_ptr<BatchConverter> batch_;
    std::unique_ptr<Audiotool> quick_;
};

}  // namespace pl
