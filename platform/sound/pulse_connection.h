#pragma once

// The process's one connection to the sound server (PulseAudio), shared by the players, the
// recorders and the mixer. When the server goes away the connection is torn down: every stream
// made on it is dropped by its owner first, then the context; the next use (or a retry, while a
// watcher asks to stay connected) makes a new one, so nothing of the old connection is ever used
// with the new.
//
// What the server has (its inputs and outputs with their volumes, and its defaults) is kept in a
// cache that the loop fills from the server's own change notices; reading it never waits, so a
// window's thread can ask at any time and gets what was last known (kept while the server is
// away). Changes of an input's volume or of the default input are sent without waiting and show
// in the cache at once; the server's answer then replaces them with what it really holds.
//
// Thread model: libpulse runs one thread of its own (the loop), which calls every callback with
// the loop's lock held. Any other thread touches the context, the streams and whatever the
// callbacks share (the cache included) only while it holds a Lock. Ready, WaitUntil, Finish and
// WaitForDevices wait, so they are called with the lock held, never on the loop's thread, and
// never on a window's thread. Watchers are called with the lock held, on the loop's thread or on
// the thread that asked for the connection: they drop their streams, note what happened or post
// a notice to their own thread, nothing more.

#include <pulse/pulseaudio.h>

#include <QObject>

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace pl::sound {

class PulseConnection {
public:
    class Watcher {
    public:
        virtual ~Watcher() = default;
        // The connection is going away: every stream made on it must be dropped now.
        virtual void ConnectionLost() = 0;
        // The cache changed: the server told something new (inputs, outputs, the defaults,
        // volumes), or a change sent from here shows in it or was taken back.
        virtual void ServerChanged() {}
    };

    class Lock {
    public:
        explicit Lock(PulseConnection& c) : loop_(c.loop_) {
            if (loop_) pa_threaded_mainloop_lock(loop_);
        }
        ~Lock() {
            if (loop_) pa_threaded_mainloop_unlock(loop_);
        }
        Lock(const Lock&) = delete;
        Lock& operator=(const Lock&) = delete;

    private:
        pa_threaded_mainloop* loop_;
    };

    struct Device {
        std::string name, description;
        // The description, with the name added when another device of its kind shares it, so
        // that every device reads apart.
        std::string label;
        pa_cvolume volume{};
        pa_channel_map map{};
    };
    // What the server was last known to have; inputs leave out the monitors of outputs.
    struct Known {
        bool known = false;        // false until a server first answered
        bool away = false;         // the last try to reach it failed, or the connection was lost
        std::vector<Device> inputs, outputs;
        std::string defaultInput, defaultOutput;
        // Grow with every change of the default that the cache shows, so that a change and its
        // undoing between two looks still read as changes.
        uint64_t defaultInputChanges = 0, defaultOutputChanges = 0;
    };

    // The connection of this process, made on first use; it goes when its last user does.
    static std::shared_ptr<PulseConnection> Shared();
    PulseConnection();
    ~PulseConnection();
    PulseConnection(const PulseConnection&) = delete;
    PulseConnection& operator=(const PulseConnection&) = delete;

    // The ready context, connecting first when there is none; nullptr (and why) when no server
    // answers.
    pa_context* Ready(std::string* why = nullptr);
    // Waits until done() holds, the connection breaks or `ms` have passed; done()'s last answer.
    bool WaitUntil(const std::function<bool()>& done, int ms = 3000);
    // Wakes the waiters (for callbacks of operations and streams).
    void Signal() { pa_threaded_mainloop_signal(loop_, 0); }

    // Starts connecting when there is no connection, without waiting for it.
    void Connect();
    // Whether a stream can be made now, without waiting: Ready once the context is ready and the
    // cache holds its answer; Connecting while a try is under way (started here when there was
    // none); Away when no try could even start (no server listens).
    enum class Reach { Ready, Connecting, Away };
    Reach Reachable();
    // The ready context (after Reachable said Ready); nullptr otherwise.
    pa_context* Context() const {
        return context_ && pa_context_get_state(context_) == PA_CONTEXT_READY ? context_ : nullptr;
    }
    // The cache; never waits.
    const Known& Seen() const { return seen_; }
    // Waits until the cache holds the ready connection's answer (or `ms` have passed); false
    // without a server.
    bool WaitForDevices(int ms = 3000);
    // Sent without waiting; the cache shows the change at once, and the server's answer (or the
    // loss of the connection) settles it. False when there is no ready connection to send on.
    bool SetInputVolume(const std::string& name, const pa_cvolume& volume);
    bool SetDefaultInput(const std::string& name);

    // A watcher that keeps the connection makes it come back by itself once the server does.
    void AddWatcher(Watcher* w, bool keepConnected = false);
    void RemoveWatcher(Watcher* w);

private:
    void startConnect();
    void dropContext();
    void scheduleTeardown();
    void scheduleRetry();
    static void onState(pa_context* c, void* self);
    static void onEvent(pa_context* c, pa_subscription_event_type_t t, uint32_t index, void* self);
    // The cache (pulse_devices.cpp).
    void startReading();
    void readingDone(bool ok);
    // A device list's end (eol > 0) or failure (eol < 0), on the context that asked.
    void listEnded(pa_context* c, int eol);
    // The server's answer to a volume or default-input change (libpulse's success callback).
    static void answeredWrite(pa_context* c, int ok, void* self);
    void writeAnswered(bool ok);
    void showSeen();
    void forgetWrites();
    void changed();

    pa_threaded_mainloop* loop_ = nullptr;
    pa_mainloop_api* api_ = nullptr;
    pa_context* context_ = nullptr;  // under the lock, like everything below
    pa_defer_event* teardown_ = nullptr;
    pa_time_event* retry_ = nullptr;
    struct Entry {
        Watcher* watcher;
        bool keep;
    };
    std::vector<Entry> watchers_;

    // A change sent and not yet confirmed by a reading that began after it.
    struct Write {
        uint64_t serial;
        bool isDefault;
        std::string name;
        pa_cvolume volume;
    };
    Known confirmed_;  // the last complete reading
    Known seen_;       // confirmed_ with the writes not yet confirmed laid over it
    std::vector<Write> writes_;
    uint64_t writeSerial_ = 0;
    // Serials of the writes waiting for an answer; the server answers one connection's requests
    // in the order they were sent.
    std::deque<uint64_t> unanswered_;
    struct Reading {
        int outstanding = 0;  // operations of the reading still running
        bool ok = true, again = false;
        uint64_t after = 0;  // writes up to this serial were sent before it began
        Known got;
    } reading_;
    bool fresh_ = false;  // the cache holds an answer of the current context
};

// The output (or input) a player (or recorder) uses: chosen by its place in the list and
// remembered by name, which outlives that place once the server restarts. The list is the
// owner's copy of the cache, taken again on the owner's thread when the cache changes (then
// changed() runs there), so places stay what the owner last saw. Until a device is chosen, the
// server's default one is, and so it is again once the server's default changes. Owner's
// thread; it needs an event loop for the updates.
class DeviceChoice : private PulseConnection::Watcher {
public:
    DeviceChoice(PulseConnection& conn, bool inputs);
    ~DeviceChoice() override;
    DeviceChoice(const DeviceChoice&) = delete;
    DeviceChoice& operator=(const DeviceChoice&) = delete;

    void setChanged(std::function<void()> changed) { changed_ = std::move(changed); }
    int32_t Count() const { return int32_t(list_.size()); }
    int32_t Index() const;
    void Set(int32_t index);
    bool Usable() const { return Index() >= 0 && Index() < Count(); }
    std::string Description() const;
    // With the connection's lock held: the name to connect to, from what the cache holds (never
    // waiting); empty when there is none.
    std::string Name() const;

private:
    void ServerChanged() override;
    void ConnectionLost() override {}
    void update();

    PulseConnection& conn_;
    bool inputs_;
    std::vector<PulseConnection::Device> list_;
    std::string default_;
    uint64_t defaultChanges_ = 0;  // of the copy
    uint64_t chosenAt_ = 0;        // defaultChanges_ when the device was chosen
    bool chosen_ = false;
    int32_t index_ = 0;
    std::string name_;
    std::function<void()> changed_;
    std::unique_ptr<QObject> notifier_;  // lives on the owner's thread; queued notices run there
    bool noticePending_ = false;         // under the connection's lock
};

// Why a player's or recorder's stream ended before the server made it.
enum class StreamFailure : int { None, Refused, Unanswered };

// A player's or recorder's stream changed state (on the mainloop's thread): ready, or ended
// before it was made while its connection was still good: unanswered when the sound library
// gave up waiting for the server's answer, else refused (a stream that fails as its connection
// does was neither: the server went).
inline void NoteStreamState(pa_stream* s, std::atomic<bool>& ready, std::atomic<StreamFailure>& failure,
                            std::atomic<bool>& alive) {
    const pa_stream_state_t state = pa_stream_get_state(s);
    if (state == PA_STREAM_READY) {
        ready.store(true);
    } else if (!PA_STREAM_IS_GOOD(state)) {
        pa_context* c = pa_stream_get_context(s);
        if (!ready.load() && PA_CONTEXT_IS_GOOD(pa_context_get_state(c)))
            failure.store(pa_context_errno(c) == PA_ERR_TIMEOUT ? StreamFailure::Unanswered : StreamFailure::Refused);
        alive.store(false);
    }
}

}  // namespace pl::sound
