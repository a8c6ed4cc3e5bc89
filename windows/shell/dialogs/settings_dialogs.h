#pragma once

#include "engine/shell/dialog_host.h"

#include <QString>

class QWidget;

namespace pl::dialogs {

// The "..." button beside a converter window's format list: opens the settings dialog of the
// chosen format ("Mp3", "Ogg", "Wav", "AAC"), bound to host, modal over owner. For "AAC" the
// dialog is filled from aac and writes [Aac] on OK; the caller then reads [Aac] back (OK or
// Cancel alike). Returns false when the format has no dialog.
bool ShowSettingsDialog(QWidget* owner, DialogHost& host, const QString& formatText,
                        const settings::AacSettings& aac);

}  // namespace pl::dialogs
