/*
 * Keeps one PulseAudio context, run by its own loop thread and shared by all who ask for it. Ready
 * waits for a usable context, while Connect and Reachable only start a try and return. The outcome
 * arrives in onState, which subscribes to changes and starts a reading, or has the broken context
 * torn down from a deferred event. Watchers hear of a loss before the context goes, so they can
 * let go of their streams, and those that want to stay connected keep the retry timer going.
 * Shared state is touched under the connection's lock or on the loop's thread.
 */
#include "platform/sound/pulse_connection.h"
#include "platform/sound/server_answer.h"

#include <algorithm>
#include <mutex>
#include <utility>

namespace pl::sound {

namespace {
constexpr int kConnectMs = 3000;
constexpr pa_usec_t kRetryUsec = 500 * 1000;  // while away, a kept connection is tried this often
// Atomic, as the limit may be set on one thread while another compares against it. The default is
// 30 seconds.
std::atomic<int64_t> answerLimitMs{30000};
thread_local int64_t serverWaits = 0;
}  // namespace

std::chrono::milliseconds ServerAnswerLimit() { return std::chrono::milliseconds(answerLimitMs.load()); }
void SetServerAnswerLimit(std::chrono::milliseconds limit) { answerLimitMs.store(limit.count()); }
int64_t ServerWaitsOnThisThread() { return serverWaits; }

// Only a weak reference is kept here, so the connection ends with its last user and the next call
// makes a new one. The mutex keeps two first callers from making two.
std::shared_ptr<PulseConnection> PulseConnection::Shared() {
    static std::mutex guard;
    static std::weak_ptr<PulseConnection> current;
    const std::lock_guard lock(guard);
    std::shared_ptr<PulseConnection> c = current.lock();
    if (!c) {
        c = std::make_shared<PulseConnection>();
        current = c;
    }
    return c;
}

PulseConnection::PulseConnection() {
    loop_ = pa_threaded_mainloop_new();
    if (!loop_) return;
    api_ = pa_threaded_mainloop_get_api(loop_);
    if (pa_threaded_mainloop_start(loop_) < 0) {
        pa_threaded_mainloop_free(loop_);
        loop_ = nullptr;
    }
}

PulseConnection::~PulseConnection() {
    if (!loop_) return;
    {
        // The lock must be released before the loop is stopped: stopping joins the loop's thread,
        // which may need that lock to finish.
        const Lock lock(*this);
        // Emptied first, so dropContext calls no watcher during destruction.
        watchers_.clear();
        dropContext();
        if (teardown_) api_->defer_free(teardown_);
        if (retry_) api_->time_free(retry_);
        teardown_ = nullptr;
        retry_ = nullptr;
    }
    pa_threaded_mainloop_stop(loop_);
    pa_threaded_mainloop_free(loop_);
}

void PulseConnection::AddWatcher(Watcher* w, bool keepConnected) {
    watchers_.push_back({w, keepConnected});
    if (keepConnected && !context_) scheduleRetry();
}

void PulseConnection::RemoveWatcher(Watcher* w) {
    watchers_.erase(std::remove_if(watchers_.begin(), watchers_.end(), [w](const Entry& e) { return e.watcher == w; }),
                    watchers_.end());
}

// Called with the lock held and not on the loop's thread. Waiting releases the lock, so callbacks
// can run and state may differ on return. False means the time ran out or the context broke or
// went.
bool PulseConnection::WaitUntil(const std::function<bool()>& done, int ms) {
    if (!loop_) return done();
    if (done()) return true;
    ++serverWaits;
    struct Timeout {
        PulseConnection* self;
        bool over = false;
    } timeout{this};
    timeval at{};
    pa_gettimeofday(&at);
    pa_timeval_add(&at, pa_usec_t(ms) * 1000);
    pa_time_event* e = api_->time_new(
        api_, &at,
        [](pa_mainloop_api*, pa_time_event*, const timeval*, void* p) {
            auto* t = static_cast<Timeout*>(p);
            t->over = true;
            t->self->Signal();
        },
        &timeout);
    bool ok = false;
    // A wake-up may be meant for something else, so everything is checked again. The condition
    // comes first: a result that arrives together with the timeout still counts.
    while (!(ok = done()) && !timeout.over && context_ && PA_CONTEXT_IS_GOOD(pa_context_get_state(context_)))
        pa_threaded_mainloop_wait(loop_);
    // The timer points at `timeout` on this stack, so it must be gone before returning.
    api_->time_free(e);
    return ok;
}

pa_context* PulseConnection::Ready(std::string* why) {
    auto say = [why](const std::string& text) {
        if (why) *why = text;
    };
    if (!loop_) {
        say("the sound library did not start");
        return nullptr;
    }
    // A broken connection goes (with every stream made on it) before a new one is made.
    if (context_ && !PA_CONTEXT_IS_GOOD(pa_context_get_state(context_))) dropContext();
    if (!context_) startConnect();
    if (context_)
        WaitUntil([this] { return context_ && pa_context_get_state(context_) == PA_CONTEXT_READY; }, kConnectMs);
    if (context_ && pa_context_get_state(context_) == PA_CONTEXT_READY) return context_;
    // Read before dropContext, which gives up the context holding the error.
    const int error = context_ ? pa_context_errno(context_) : PA_ERR_CONNECTIONREFUSED;
    say(std::string("the sound server does not answer (") + pa_strerror(error) + ")");
    dropContext();
    scheduleRetry();
    return nullptr;
}

void PulseConnection::Connect() {
    if (!loop_) return;
    if (context_ && !PA_CONTEXT_IS_GOOD(pa_context_get_state(context_))) dropContext();
    if (!context_) startConnect();
    if (!context_) scheduleRetry();
}

PulseConnection::Reach PulseConnection::Reachable() {
    if (!loop_) return Reach::Away;
    if (context_ && !PA_CONTEXT_IS_GOOD(pa_context_get_state(context_))) dropContext();
    // A server whose socket is gone refuses at once; one that is there but slow (or stopped)
    // leaves the try under way.
    if (!context_) startConnect();
    if (!context_) {
        scheduleRetry();
        return Reach::Away;
    }
    // A ready context still counts as Connecting until `fresh_` is set, so a caller such as
    // makeStream keeps polling.
    return pa_context_get_state(context_) == PA_CONTEXT_READY && fresh_ ? Reach::Ready : Reach::Connecting;
}

// Leaves `context_` null when the try fails at once; a later failure comes through onState.
void PulseConnection::startConnect() {
    fresh_ = false;
    context_ = pa_context_new(api_, "Pellandry");
    if (!context_) return;
    pa_context_set_state_callback(context_, &PulseConnection::onState, this);
    pa_context_set_subscribe_callback(context_, &PulseConnection::onEvent, this);
    if (pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) dropContext();
}

void PulseConnection::dropContext() {
    if (!context_) return;
    pa_context* c = context_;
    // Every stream made on the context goes first; a watcher may remove itself meanwhile.
    const std::vector<Entry> watchers = watchers_;
    for (const Entry& e : watchers) e.watcher->ConnectionLost();
    // Unhooked before disconnecting, which would otherwise call onState and schedule another
    // teardown.
    pa_context_set_state_callback(c, nullptr, nullptr);
    pa_context_set_subscribe_callback(c, nullptr, nullptr);
    pa_context_disconnect(c);
    pa_context_unref(c);
    context_ = nullptr;
    // Its operations are cancelled: no reading or answer comes any more, and what was sent
    // unanswered may never have reached the server.
    reading_ = Reading{};
    fresh_ = false;
    confirmed_.away = true;
    forgetWrites();
    // Wakes WaitUntil, which gives up once `context_` is null.
    Signal();
}

// On the loop's thread: the context is not torn down inside its own callback.
void PulseConnection::scheduleTeardown() {
    if (teardown_) return;
    teardown_ = api_->defer_new(
        api_,
        [](pa_mainloop_api* api, pa_defer_event* e, void* p) {
            auto* self = static_cast<PulseConnection*>(p);
            api->defer_free(e);
            self->teardown_ = nullptr;
            // By now Ready or Connect may have put a good context in place; it is kept, and
            // scheduleRetry then does nothing.
            if (self->context_ && !PA_CONTEXT_IS_GOOD(pa_context_get_state(self->context_))) self->dropContext();
            self->scheduleRetry();
        },
        this);
}

void PulseConnection::scheduleRetry() {
    if (retry_ || context_) return;
    if (std::none_of(watchers_.begin(), watchers_.end(), [](const Entry& e) { return e.keep; })) return;
    timeval at{};
    pa_gettimeofday(&at);
    pa_timeval_add(&at, kRetryUsec);
    retry_ = api_->time_new(
        api_, &at,
        [](pa_mainloop_api* api, pa_time_event* e, const timeval*, void* p) {
            auto* self = static_cast<PulseConnection*>(p);
            api->time_free(e);
            // Cleared first, or scheduleRetry below would take this spent timer for a pending one.
            self->retry_ = nullptr;
            if (!self->context_) self->startConnect();
            if (!self->context_) self->scheduleRetry();
        },
        this);
}

void PulseConnection::onState(pa_context* c, void* p) {
    auto* self = static_cast<PulseConnection*>(p);
    if (c != self->context_) return;
    const pa_context_state_t s = pa_context_get_state(c);
    if (s == PA_CONTEXT_READY) {
        const auto mask = pa_subscription_mask_t(PA_SUBSCRIPTION_MASK_SINK | PA_SUBSCRIPTION_MASK_SOURCE |
                                                 PA_SUBSCRIPTION_MASK_SERVER);
        // Unref gives up only our reference; the request still runs. Subscribing comes before the
        // reading, so a change meanwhile still raises onEvent.
        if (pa_operation* op = pa_context_subscribe(c, mask, nullptr, nullptr)) pa_operation_unref(op);
        self->startReading();
    } else if (!PA_CONTEXT_IS_GOOD(s)) {
        self->scheduleTeardown();
    }
    self->Signal();
}

// The kind of change is ignored: whichever it was, a reading is started.
void PulseConnection::onEvent(pa_context* c, pa_subscription_event_type_t, uint32_t, void* p) {
    auto* self = static_cast<PulseConnection*>(p);
    if (c != self->context_) return;
    self->startReading();
}

}  // namespace pl::sound
