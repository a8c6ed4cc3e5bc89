#include "platform/sound/server_reconnect.h"

#include <QAtomicPointer>
#include <QByteArray>
#include <QMetaMethod>
#include <QMetaObject>
#include <QObject>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>

// Qt's hook for watching signals as they are emitted (the one its test library's signal dump
// uses): exported by Qt Core, declared here as Qt declares it.
struct QSignalSpyCallbackSet {
    using BeginCallback = void (*)(QObject* caller, int signalOrMethodIndex, void** argv);
    using EndCallback = void (*)(QObject* caller, int signalOrMethodIndex);
    BeginCallback signal_begin_callback, slot_begin_callback;
    EndCallback signal_end_callback, slot_end_callback;
};
void qt_register_signal_spy_callbacks(QSignalSpyCallbackSet* callback_set);
extern QBasicAtomicPointer<QSignalSpyCallbackSet> qt_signal_spy_callback_set;

namespace pl::sound {

namespace {

// Qt's connection objects (it keeps more than one: one for the device lists, one for playing and
// recording). Each announces a lost connection with its signal contextFailed and a working one
// with the device lists it (re)reads; its slot prepare connects. Qt retries once, this long
// after a failure; a try of ours waits as long for the answer of the one before.
constexpr const char* kEngineClass = "QPulseAudioEngine";
constexpr int64_t kRetryMs = 3000 + 1000;
constexpr int64_t kTryAgainMs = 1000;  // a try of ours that could not start, made again

struct Engine {
    std::atomic<QObject*> object{nullptr};
    std::atomic<int64_t> failedAt{0};  // ms, steady clock; 0: never failed
    std::atomic<int64_t> aliveAt{0};
    int64_t triedAt = 0;  // UI thread only
};
std::array<Engine, 4> g_engines;
std::mutex g_adding;
QSignalSpyCallbackSet g_previous{};
QSignalSpyCallbackSet g_ours{};

int64_t nowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The name of signal number `index` (signals counted across the class and its bases).
QByteArray signalName(const QMetaObject* mo, int index) {
    int n = 0;
    for (int i = 0; i < mo->methodCount(); ++i) {
        const QMetaMethod m = mo->method(i);
        if (m.methodType() != QMetaMethod::Signal) continue;
        if (n++ == index) return m.name();
    }
    return {};
}

Engine* engineOf(QObject* caller) {
    for (Engine& e : g_engines)
        if (e.object.load() == caller) return &e;
    const QMetaObject* mo = caller->metaObject();
    if (!mo || std::strcmp(mo->className(), kEngineClass) != 0) return nullptr;
    const std::lock_guard lock(g_adding);
    for (Engine& e : g_engines) {
        QObject* expected = nullptr;
        if (e.object.load() == caller || e.object.compare_exchange_strong(expected, caller)) return &e;
    }
    return nullptr;  // more than we keep: left to Qt
}

// Runs on whatever thread emits (Qt's sound thread included).
void onSignal(QObject* caller, int index, void** argv) {
    if (g_previous.signal_begin_callback) g_previous.signal_begin_callback(caller, index, argv);
    if (!caller) return;
    Engine* e = engineOf(caller);
    if (!e) return;
    if (signalName(caller->metaObject(), index) == "contextFailed") e->failedAt.store(nowMs());
    else e->aliveAt.store(nowMs());
}

}  // namespace

void WatchSoundServer() {
    static std::once_flag once;
    std::call_once(once, [] {
        // Whoever watched before (a test's signal dump) keeps seeing everything.
        if (const QSignalSpyCallbackSet* before = qt_signal_spy_callback_set.loadRelaxed()) g_previous = *before;
        g_ours = {onSignal, g_previous.slot_begin_callback, g_previous.signal_end_callback,
                  g_previous.slot_end_callback};
        qt_register_signal_spy_callbacks(&g_ours);
    });
}

bool ReconnectSoundServer() {
    bool tried = false;
    const int64_t now = nowMs();
    for (Engine& e : g_engines) {
        QObject* object = e.object.load();
        const int64_t failed = e.failedAt.load();
        if (!object || failed == 0 || e.aliveAt.load() > failed) continue;  // not lost, or back
        if (now < failed + kRetryMs || now < e.triedAt + kTryAgainMs) continue;  // a try is under way
        // A try that fails is announced like the first loss; one that cannot even start
        // announces nothing and is made again next time.
        e.triedAt = now;
        tried |= QMetaObject::invokeMethod(object, "prepare", Qt::DirectConnection);
    }
    return tried;
}

QAudioDevice ChosenDevice(const QList<QAudioDevice>& list, int index, const QByteArray& id) {
    if (!id.isEmpty())
        for (const QAudioDevice& d : list)
            if (d.id() == id) return d;
    return list[std::clamp<int>(index, 0, int(list.size()) - 1)];
}

}  // namespace pl::sound
