/*
 * Matches the format text, case included ("MP3" finds nothing), and runs that format's dialog
 * until it closes.
 */
#include "windows/shell/dialogs/settings_dialogs.h"

#include "windows/shell/dialogs/frm_aac.h"
#include "windows/shell/dialogs/frm_mp3.h"
#include "windows/shell/dialogs/frm_ogg.h"
#include "windows/shell/dialogs/frm_wav.h"

namespace pl::dialogs {

// True means that a dialog was shown, not that the user confirmed it: the result of exec() is
// dropped.
bool ShowSettingsDialog(QWidget* owner, DialogHost& host, const QString& formatText,
                        const settings::AacSettings& aac) {
    if (formatText == QLatin1String("Mp3")) {
        FrmMP3 d(owner);
        d.Bind(host);
        d.exec();
    } else if (formatText == QLatin1String("Ogg")) {
        FrmOgg d(owner);
        d.Bind(host);
        d.exec();
    } else if (formatText == QLatin1String("Wav")) {
        FrmWav d(owner);
        d.Bind(host);
        d.exec();
    } else if (formatText == QLatin1String("AAC")) {
        // Unlike the others, this dialog gets the settings when constructed and its starting
        // values from Fill.
        FrmAAC d(host.Settings(), owner);
        d.Fill(aac);
        d.exec();
    } else {
        return false;
    }
    return true;
}

}  // namespace pl::dialogs
