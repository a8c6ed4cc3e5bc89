#pragma once

// The cutter's output format as its window shows and changes it.

#include <QObject>
#include <QString>

#include <array>
#include <functional>
#include <memory>

#include "engine/cutter/output_format.h"
#include "engine/shell/dialog_host.h"
#include "platform/audio/audio_file_writer.h"

class QAction;
class QLabel;
class QWidget;

namespace pl::cutter {

class OutputPanel;

// The output format in force: the Output menu's entries, the output page and the format line of
// the status bar show it and choose it; its settings open through the shared MP3 and Ogg Vorbis
// dialogs (this is their host) and the WMA profile box. Every choice is stored at once; a
// failed write is told through `warn` and the choice holds for the session all the same.
class OutputFormatChoice : public QObject, private dialogs::DialogHost {
public:
    struct Controls {
        std::array<QAction*, 4> entries{};  // the Output menu's choices: WAV, MP3, Ogg Vorbis, WMA
        QAction* configure = nullptr;       // "Selected format Configuration"
        OutputPanel* page = nullptr;
        QLabel* formatLine = nullptr;
        QWidget* dialogParent = nullptr;
    };
    OutputFormatChoice(Controls controls, std::function<void(const QString&)> warn, QObject* parent);

    CutFormat Current() const { return output_.Current(); }
    bool WmaSupport() const { return output_.WmaSupport(); }
    // A choice of the menu or the page.
    void Choose(CutFormat format);
    // The settings of the current format.
    void Configure();
    // The stored format onto the writer again (a save may have changed it), and shown.
    void Reload();
    // The format as it is now, on the menu, the page and the status bar (also after a language
    // switch).
    void Show();

    // What savers write with: the writer set to this format, and the MP3 settings.
    audio::AudioFileWriter& FileWriter() { return writer_; }
    dialogs::FormatWriter& Format() { return *format_; }
    audio::LameSettings& Mp3Settings() { return lame_; }

private:
    // DialogHost.
    dialogs::FormatWriter& Writer() override { return *format_; }
    audio::LameSettings& Lame() override { return lame_; }
    std::string FormatText() const override { return format_->FormatString(); }
    void SetFormatText(const std::string&) override { Show(); }
    int Frequency() const override { return 44100; }
    int Channels() const override { return 2; }
    settings::SettingsFile Settings() const override;
    std::string WarningTitle() const override { return "Skarvel"; }

    void pictureClicked(CutFormat format);
    void notSaved();

    Controls c_;
    std::function<void(const QString&)> warn_;
    audio::AudioFileWriter writer_;
    std::unique_ptr<dialogs::FormatWriter> format_;
    audio::LameSettings lame_;
    CutOutputFormat output_;
};

}  // namespace pl::cutter
