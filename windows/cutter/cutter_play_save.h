#pragma once

// Playing, the output format and saving in the cutter window: this part saves parts and
// extracts the sound of video files, and composes the transport (cutter_transport.h) and the
// output format (output_format_choice.h). The logic lives in engine/cutter.

#include <QString>

#include <functional>

namespace pl::cutter {

class CutterSelect;

// The file and folder choosers; empty members use Qt's dialogs (tests put their answers here).
struct PlayAndSaveDialogs {
    std::function<QString(const QString& title, const QString& proposed, const QString& filter)> saveFile;
    std::function<QString(const QString& title)> folder;
};

// Connects playback, the output format and saving to the window; call once after its Load. The
// window owns what this makes.
void AttachPlayAndSave(CutterSelect& window, PlayAndSaveDialogs dialogs = {});

}  // namespace pl::cutter
