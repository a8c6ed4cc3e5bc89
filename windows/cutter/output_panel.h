#pragma once

#include <QWidget>
#include <array>

#include "engine/cutter/output_format.h"

class QRadioButton;
class QToolButton;

namespace pl::cutter {

// The output page of the cutter window: one option button and one format picture per format, in
// the order WAV, MP3, Ogg Vorbis, WMA. An option chooses its format; a picture chooses it and
// opens its settings.
class OutputPanel : public QWidget {
    Q_OBJECT
public:
    explicit OutputPanel(QWidget* parent = nullptr);

    // The format in force, shown by its option button (no choice is made by showing it).
    void ShowFormat(CutFormat format);
    // WMA can be chosen only with WMA support.
    void SetWmaAvailable(bool available);
    // The pictures' names read aloud, from the current language.
    void ApplyCaptions();

signals:
    void FormatChosen(CutFormat format);
    void PictureClicked(CutFormat format);

private:
    std::array<QRadioButton*, 4> Option1{};
    std::array<QToolButton*, 4> Image6{};
};

}  // namespace pl::cutter
