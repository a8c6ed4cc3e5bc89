#pragma once

// The cutter's WMA profile box: every step sets the writer's profile and stores it at once.

#include "engine/shell/settings_catalogue.h"
#include "engine/shell/format_writer.h"

#include <QDialog>

#include <functional>
#include <string>

class QLineEdit;
class QPushButton;
class QSpinBox;

namespace pl::cutter {

class WmaProfileDialog : public QDialog {
    Q_OBJECT
public:
    // profiles: how many the writer offers; changed: the window rewrites its format line.
    WmaProfileDialog(QWidget* owner, dialogs::FormatWriter& writer, settings::SettingsFile file, int profiles,
                     std::function<void()> changed);
    QLineEdit* txtWMAFormatString = nullptr;
    QSpinBox* udWMAProfile = nullptr;
    QPushButton* cmdOk = nullptr;
    // False once a profile the user stepped to could not be stored.
    bool saved() const { return saved_; }

private:
    void step(int profile);
    bool saved_ = true;
    dialogs::FormatWriter& writer_;
    settings::SettingsFile file_;
    std::function<void()> changed_;
};

}  // namespace pl::cutter
