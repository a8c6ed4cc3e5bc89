#pragma once

// Qt Multimedia's connection to the sound server. When the server ends, Qt tries to connect
// again once, three seconds later; when the server is not back by then, Qt gives up for good and
// every later Play or Record fails until the program restarts. These two functions let the
// player and the recorder make that connection again themselves, the next time they are used.
//
// Thread model: WatchSoundServer and ReconnectSoundServer on the UI thread (where Qt keeps its
// connections); what they share with Qt's sound thread is atomic or under a lock.

#include <QAudioDevice>
#include <QByteArray>
#include <QList>

namespace pl::sound {

// Starts watching the connections (once per process; later calls do nothing). Call before the
// first use of Qt Multimedia's devices.
void WatchSoundServer();

// After a Play or Record failed: connects again every connection that went away and that Qt
// has given up on. True when it tried one (the caller may then try once more).
bool ReconnectSoundServer();

// The device chosen by its place in the list, followed by its id: once the server is back its
// devices may be listed in another order (or beside stale entries). Empty id: by place alone.
// The list must not be empty.
QAudioDevice ChosenDevice(const QList<QAudioDevice>& list, int index, const QByteArray& id);

}  // namespace pl::sound
