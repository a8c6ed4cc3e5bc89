#pragma once

#include "engine/shell/aac_options.h"

#include <QDialog>

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QRadioButton;
class QSlider;

namespace pl::dialogs {

// "AAC Encoder Option". The caller fills it from its AAC settings and shows it; OK writes [Aac]
// to the file given, and the caller reads [Aac] back after it closes, OK or Cancel alike.
class FrmAAC : public QDialog {
    Q_OBJECT
public:
    FrmAAC(const settings::SettingsFile& file, QWidget* owner = nullptr);
    void Fill(const settings::AacSettings& a);
    AacControls Controls() const;

    QRadioButton* Option4;  // "Quality :"
    QSlider* Slider1;
    QLabel* Label4;
    QRadioButton* Option3;  // "Average Bitrate (kbits/s) :"
    QComboBox* Combo1;      // bitrate
    QComboBox* Combo2;      // profile
    QComboBox* Combo3;      // bandwidth
    QRadioButton* Option1;  // "MPEG-2"
    QRadioButton* Option2;  // "MPEG-4"
    QCheckBox* Check3;      // TNS
    QCheckBox* Check2;      // LFE
    QCheckBox* Check4;      // mid/side
    QPushButton* Command1;  // "OK"
    QPushButton* Command2;  // "Cancel"

private:
    settings::SettingsFile file_;
};

}  // namespace pl::dialogs
