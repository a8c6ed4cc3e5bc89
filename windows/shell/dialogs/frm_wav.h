#pragma once

#include "engine/shell/wav_options.h"

#include <QDialog>
#include <array>

class QPushButton;
class QRadioButton;

namespace pl::dialogs {

// "Wav PCM Option format": rate, channels and sample width of the host window's WAV output.
// Bind, then exec(). Apply closes once the writer takes the format; closing with an empty
// description leaves the host on 44100 Hz, stereo, 16 bits.
class FrmWav : public QDialog {
    Q_OBJECT
public:
    explicit FrmWav(QWidget* owner = nullptr);
    void Bind(DialogHost& host);

    std::array<QRadioButton*, 12> Option1{};
    std::array<QRadioButton*, 2> Option2{};
    std::array<QRadioButton*, 8> Option3{};
    QPushButton* Command1;  // "Apply"
    QPushButton* Command2;  // "Restore CD Audio default format"

protected:
    void done(int result) override;  // every way of closing runs the closing step

private:
    WavChoice choice() const;
    void showChoice(const WavChoice& c);
    WavDialog logic_;
    DialogHost* host_ = nullptr;
};

}  // namespace pl::dialogs
