#pragma once

#include "windows/converter/batch/format_choice.h"
#include "engine/shell/dialog_host.h"

#include <QObject>
#include <functional>
#include <memory>

class QComboBox;
class QString;
class QLineEdit;
class QPushButton;
class QWidget;

namespace pl::audio {
class AudioFileWriter;
}

namespace pl::batch {

// The batch window's output format and its parameter row: the format list (the window's Combo1),
// the WMA profile list, the APE, FLAC and Musepack level lists, the format box and the "..."
// button that opens the format's settings dialog. It is the dialogs' host for the batch window.
//
// Thread model: UI thread only; the lists' handlers may run inside a conversion's event pumping
// (the Musepack list stays enabled then).
class OutputFormatPanel : public QObject, public dialogs::DialogHost {
    Q_OBJECT
public:
    // combo1: the window's format list; area: the widget of the "- Format parameter :" row, which
    // the panel fills. The writer, aac and levels stay the window's.
    OutputFormatPanel(QComboBox* combo1, QWidget* area, audio::AudioFileWriter& writer, settings::AacSettings& aac,
                      settings::EncoderLevels& levels, std::function<settings::SettingsFile()> settings, QWidget* owner);
    ~OutputFormatPanel() override;

    // At load: the WMA profile list (with WMA support), the format list, and the stored format.
    void Init(bool wmaSupport, const std::string& storedFormat);

    // Handlers, also called by tests.
    void Combo1_Click();
    void Combo2_Click(int position);
    void Combo3_Click(int position);
    void Combo4_Click(int position);
    void Combo5_Click(int position);
    // Tells the user when a list's choice could not be stored.
    void Stored(settings::Choice c);
    void Command2_Click();
    // Selects a format text in the list and runs its choice.
    void SelectFormat(const QString& text);

    // The name assistive tools read for the parameter row's controls: its caption.
    void NameControls(const QString& caption);

    // While a batch runs: everything but the Musepack list is disabled.
    void EnableControls(bool enabled);

    QComboBox* Combo1;
    QComboBox* Combo2;  // WMA profiles
    QComboBox* Combo3;  // APE levels
    QComboBox* Combo4;  // FLAC levels
    QComboBox* Combo5;  // Musepack qualities
    QLineEdit* Text2;   // format description
    QPushButton* Command2;
    audio::LameSettings MP3LameEncoder2;

    // DialogHost.
    dialogs::FormatWriter& Writer() override { return *writer_; }
    audio::LameSettings& Lame() override { return MP3LameEncoder2; }
    std::string FormatText() const override;
    void SetFormatText(const std::string& text) override;
    int Frequency() const override { return 44100; }
    int Channels() const override { return 2; }
    settings::SettingsFile Settings() const override { return settings_(); }
    std::string WarningTitle() const override;

signals:
    // Stored settings that could not be used, and what is in force instead.
    void problem(const QString& text);

private:
    void show(const FormatChoice& c);
    std::unique_ptr<dialogs::FormatWriter> writer_;
    settings::AacSettings& aac_;
    settings::EncoderLevels& levels_;
    std::function<settings::SettingsFile()> settings_;
    QWidget* owner_;
};

}  // namespace pl::batch
