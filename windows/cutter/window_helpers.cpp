#include "windows/cutter/window_helpers.h"

#include "engine/cutter/cutter_language.h"
#include "platform/sound/audio_player.h"

namespace pl::cutter {

QString SoundReason(const std::string& why) {
    return why == sound::kNoSoundOutput ? Text(kCutterNoSoundOutput) : QString::fromStdString(why);
}

}  // namespace pl::cutter
