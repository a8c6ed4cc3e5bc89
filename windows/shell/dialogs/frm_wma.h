#pragma once

#include <QDialog>
#include <string>
#include <vector>

class QComboBox;
class QLabel;
class QPushButton;

namespace pl::dialogs {

// "WMA Profiles information": the profile list of a window (WmaProfileItems; empty without WMA
// support) and, for the chosen profile, its bitrate, channels, rate, name and description.
class FrmWMA : public QDialog {
    Q_OBJECT
public:
    explicit FrmWMA(const std::vector<std::string>& items, QWidget* owner = nullptr);
    void Combo2_Click(int position);

    QComboBox* Combo2;
    QLabel* Label10;  // bitrate
    QLabel* Label11;  // channels
    QLabel* Label12;  // frequency
    QLabel* Label9;   // name
    QLabel* Label8;   // description
    QPushButton* cmdOk;
};

}  // namespace pl::dialogs
