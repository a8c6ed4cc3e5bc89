#pragma once

#include "engine/shell/ogg_options.h"

#include <QDialog>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QPushButton;
class QSlider;

namespace pl::dialogs {

// "Ogg Vorbis Option": chooses the host window's Ogg Vorbis format. Bind, then exec(). Every
// opening starts from the window's rate and channels, 128 kbit/s and bitrate mode.
class FrmOgg : public QDialog {
    Q_OBJECT
public:
    explicit FrmOgg(QWidget* owner = nullptr);
    void Bind(DialogHost& host);

    QComboBox* cmbFrequency;
    QComboBox* cmbChMode;
    QGroupBox* frmOption;
    QLabel* lblBitrate;
    QSlider* sldrBitrate;
    QCheckBox* chVbr;
    QCheckBox* chQuality;
    QGroupBox* frmVbr;
    QLabel *lblMinBitrate, *lblMaxBitrate;
    QSlider *sldrMinBitrate, *sldrMaxBitrate;
    QGroupBox* frmQuality;
    QSlider* sldrQuality;
    QPushButton *cmdOk, *cmdCancel, *cmdApply;

    // Apply: false (and "Incorrect format") when the writer refused the combination.
    bool ApplyOggSettings();
    OggControls Controls() const;

private:
    void rules();
    DialogHost* host_ = nullptr;
};

}  // namespace pl::dialogs
