#include "windows/cutter/window_helpers.h"

#include "engine/cutter/cutter_language.h"
#include "platform/sound/audio_player.h"

#include <QLabel>

namespace pl::cutter {

QLabel* MakeLabel(QWidget* parent, const QRect& r, const QString& text) {
    auto* l = new QLabel(text, parent);
    l->setGeometry(r);
    return l;
}

QString SoundReason(const std::string& why) { return why == sound::kNoSoundOutput ? Text(kCutterNoSoundOutput) : Q(why); }

}  // namespace pl::cutter
