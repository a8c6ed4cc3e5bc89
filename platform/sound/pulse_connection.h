#pragma once

// The process's one connection to the sound server (PulseAudio), shared by the players, the
// recorders and the mixer. When the server goes away the connection is torn down: every stream
// made on it is dropped by its owner first, then the context; the next use (or a retry, while a
// watcher asks to stay connected) makes a new one, so nothing of the old connection is ever used
// with the new.
//
// Thread model: libpulse runs one thread of its own (the loop), which calls every callback with
// the loop's lock held. Any other thread touches the context, the streams and whatever the
// callbacks share only while it holds a Lock. The members below are called with the lock held,
// never on the loop's thread (the waiting ones would wait for themselves). Watchers are called
// with the lock held, on the loop's thread or on the thread that asked for the connection: they
// drop their streams and note what happened, nothing more.

#include <pulse/pulseaudio.h>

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
        // A connection became ready, or something on the server changed (inputs, outputs, the
        // defaults, volumes).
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
    // Waits for an operation to end and releases it; false when it did not succeed in time.
    bool Finish(pa_operation* op, int ms = 3000);
    // Wakes the waiters (for callbacks of operations and streams).
    void Signal() { pa_threaded_mainloop_signal(loop_, 0); }
    // The callback for operations that only succeed or fail (userdata: the connection), so that
    // Finish wakes at their end.
    static void Answered(pa_context*, int, void* self) { static_cast<PulseConnection*>(self)->Signal(); }

    // The server's outputs (or inputs, monitors of outputs left out) in its order, and the name
    // of the default one; empty without a server.
    std::vector<Device> Devices(bool inputs, std::string* defaultName = nullptr);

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
};

// The output (or input) a player (or recorder) uses: chosen by its place in the server's list
// and remembered by name, which outlives that place once the server restarts. Owner's thread.
class DeviceChoice {
public:
    DeviceChoice(PulseConnection& conn, bool inputs);  // the server's default one
    int32_t Count() const { return int32_t(list().size()); }
    int32_t Index() const { return index_; }
    void Set(int32_t index);
    bool Usable() const { return index_ >= 0 && index_ < Count(); }
    std::string Description() const;
    // With the connection's lock held: the name to connect to; empty when there is none.
    std::string Name() const;

private:
    std::vector<PulseConnection::Device> list() const;

    PulseConnection& conn_;
    bool inputs_;
    int32_t index_ = 0;
    std::string name_;
};

}  // namespace pl::sound
