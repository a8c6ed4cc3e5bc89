#pragma once

#include <string>

#include "platform/audio/lame_settings.h"
#include "engine/shell/settings_catalogue.h"
#include "engine/shell/format_writer.h"

namespace pl::dialogs {

// What the MP3, Ogg Vorbis and WAV settings dialogs need of the window that opens them. Each
// window that hosts the dialogs (batch, quick, cutter, joiner) implements it once; the dialogs
// write straight into the window's writer, MP3 settings and format description through it.
// All calls happen on the UI thread while the dialog is modal.
class DialogHost {
public:
    virtual ~DialogHost() = default;
    // The window's writer: its output format is what the window's conversions write.
    virtual FormatWriter& Writer() = 0;
    // The window's MP3 settings, edited in place by the MP3 dialog.
    virtual audio::LameSettings& Lame() = 0;
    // The window's format description (the converter windows' read-only box; the cutter shows it
    // in its status bar with its own prefix).
    virtual std::string FormatText() const = 0;
    virtual void SetFormatText(const std::string& text) = 0;
    // Rate and channel count the Ogg Vorbis dialog opens on (44100 and 2 in every window).
    virtual int Frequency() const = 0;
    virtual int Channels() const = 0;
    // The program's settings file ([Mp3], [OGG], [Wav] are written there).
    virtual settings::SettingsFile Settings() const = 0;
    // Title of the WAV dialog's warning ("Brandlow!" for the batch role, "Brandlow" for the quick
    // window).
    virtual std::string WarningTitle() const = 0;
};

}  // namespace pl::dialogs
