#pragma once

#include "engine/shell/mp3_options.h"

#include <QDialog>
#include <array>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QSlider;
class QSpinBox;
class QTabWidget;

namespace pl::dialogs {

// "MP3 Lame 3.98 Encoder Option": edits the host window's MP3 settings in place. Bind, then
// exec(). Apply keeps it open, Ok applies and closes, Cancel and the close box undo.
class FrmMP3 : public QDialog {
    Q_OBJECT
public:
    explicit FrmMP3(QWidget* owner = nullptr);
    void Bind(DialogHost& host);

    Mp3Dialog logic;

    QTabWidget* tabMP3;
    QPushButton *cmdOK, *cmdCancel, *cmdApply;
    QComboBox* cmbFrequency;
    QComboBox* cmbChMode;
    QGroupBox* frmBitrate;
    QSlider* sldrBitrate;
    QSlider* sldrQuality;
    QCheckBox* chHFilt;
    QSpinBox *udHFiltF, *udHFiltW;
    QLabel* lblHFiltW;
    QCheckBox* chLFilt;
    QSpinBox *udLFiltF, *udLFiltW;
    QLabel* lblLFiltW;
    QComboBox* cmbVBRCodingMethod;
    QGroupBox* frmVbrBitrate;
    QLabel* lblVbrBitrate;
    QSlider* sldrVbrBitrate;
    QGroupBox* frmVbrAdvanced;
    QCheckBox *chWriteVBRHeader, *chStrictlyEnforceMinBitrate;
    QLabel* lblVbrQuality;
    QSpinBox* udVbrQuality;
    QLabel* lblAbrBitrate;
    QSpinBox* udAbrBitrate;
    QCheckBox *chErrorProtection, *chStrictlyISOCompliance, *chBlockType, *chShortBlocks, *chBitReservoir;
    QComboBox* cmbATHControl;
    QComboBox* cmbEmphasis;
    std::array<QRadioButton*, 11> opPreset{};
    std::array<QRadioButton*, 5> opAltPreset{};
    QPlainTextEdit* txtCommLine;

    // Apply with the tab in front; false (and a message) when it was refused.
    bool ApplyMp3Settings();

protected:
    void reject() override;  // Cancel, Escape and the close box

private:
    void showControls();
    void readControls();
    void codingRule();
    void filterRules();
};

}  // namespace pl::dialogs
