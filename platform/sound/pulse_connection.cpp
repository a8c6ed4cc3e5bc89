#include "platform/sound/pulse_connection.h"

#include <algorithm>
#include <mutex>

namespace pl::sound {

namespace {
constexpr int kConnectMs = 3000;
constexpr pa_usec_t kRetryUsec = 500 * 1000;  // while away, a kept connection is tried this often

void addDevice(std::vector<PulseConnection::Device>& list, const char* name, const char* description) {
    PulseConnection::Device d;
    d.name = name ? name : "";
    d.description = description && *description ? description : d.name;
    list.push_back(std::move(d));
}
}  // namespace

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
        const Lock lock(*this);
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

bool PulseConnection::WaitUntil(const std::function<bool()>& done, int ms) {
    if (!loop_) return done();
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
    while (!(ok = done()) && !timeout.over && context_ && PA_CONTEXT_IS_GOOD(pa_context_get_state(context_)))
        pa_threaded_mainloop_wait(loop_);
    api_->time_free(e);
    return ok;
}

bool PulseConnection::Finish(pa_operation* op, int ms) {
    if (!op) return false;
    WaitUntil([op] { return pa_operation_get_state(op) != PA_OPERATION_RUNNING; }, ms);
    const pa_operation_state_t s = pa_operation_get_state(op);
    // A cancelled operation never calls back into the caller's (by then gone) state.
    if (s == PA_OPERATION_RUNNING) pa_operation_cancel(op);
    pa_operation_unref(op);
    return s == PA_OPERATION_DONE;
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
    const int error = context_ ? pa_context_errno(context_) : PA_ERR_CONNECTIONREFUSED;
    say(std::string("the sound server does not answer (") + pa_strerror(error) + ")");
    dropContext();
    scheduleRetry();
    return nullptr;
}

void PulseConnection::startConnect() {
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
    pa_context_set_state_callback(c, nullptr, nullptr);
    pa_context_set_subscribe_callback(c, nullptr, nullptr);
    pa_context_disconnect(c);
    pa_context_unref(c);
    context_ = nullptr;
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
        if (pa_operation* op = pa_context_subscribe(c, mask, nullptr, nullptr)) pa_operation_unref(op);
        const std::vector<Entry> watchers = self->watchers_;
        for (const Entry& e : watchers) e.watcher->ServerChanged();
    } else if (!PA_CONTEXT_IS_GOOD(s)) {
        self->scheduleTeardown();
    }
    self->Signal();
}

void PulseConnection::onEvent(pa_context* c, pa_subscription_event_type_t, uint32_t, void* p) {
    auto* self = static_cast<PulseConnection*>(p);
    if (c != self->context_) return;
    const std::vector<Entry> watchers = self->watchers_;
    for (const Entry& e : watchers) e.watcher->ServerChanged();
}

std::vector<PulseConnection::Device> PulseConnection::Devices(bool inputs, std::string* defaultName) {
    std::vector<Device> list;
    if (defaultName) defaultName->clear();
    pa_context* c = Ready();
    if (!c) return list;
    struct Listing {
        PulseConnection* self;
        std::vector<Device>* list;
    } listing{this, &list};
    pa_operation* op = nullptr;
    if (inputs) {
        op = pa_context_get_source_info_list(
            c,
            [](pa_context*, const pa_source_info* i, int eol, void* p) {
                auto* l = static_cast<Listing*>(p);
                if (eol || !i) return l->self->Signal();
                // Programs list no monitors of outputs as inputs.
                if (i->monitor_of_sink == PA_INVALID_INDEX) addDevice(*l->list, i->name, i->description);
            },
            &listing);
    } else {
        op = pa_context_get_sink_info_list(
            c,
            [](pa_context*, const pa_sink_info* i, int eol, void* p) {
                auto* l = static_cast<Listing*>(p);
                if (eol || !i) return l->self->Signal();
                addDevice(*l->list, i->name, i->description);
            },
            &listing);
    }
    if (!Finish(op)) list.clear();
    if (defaultName && !list.empty()) {
        struct Server {
            PulseConnection* self;
            std::string* name;
            bool inputs;
        } server{this, defaultName, inputs};
        Finish(pa_context_get_server_info(
            c,
            [](pa_context*, const pa_server_info* i, void* p) {
                auto* s = static_cast<Server*>(p);
                const char* name = i ? (s->inputs ? i->default_source_name : i->default_sink_name) : nullptr;
                if (name) *s->name = name;
                s->self->Signal();
            },
            &server));
    }
    return list;
}

DeviceChoice::DeviceChoice(PulseConnection& conn, bool inputs) : conn_(conn), inputs_(inputs) {
    const PulseConnection::Lock lock(conn_);
    std::string def;
    const auto devices = conn_.Devices(inputs_, &def);
    for (size_t i = 0; i < devices.size(); ++i)
        if (devices[i].name == def) index_ = int32_t(i);
    if (size_t(index_) < devices.size()) name_ = devices[size_t(index_)].name;
}

std::vector<PulseConnection::Device> DeviceChoice::list() const {
    const PulseConnection::Lock lock(conn_);
    return conn_.Devices(inputs_);
}

void DeviceChoice::Set(int32_t index) {
    index_ = index;
    const auto devices = list();
    name_ = index >= 0 && size_t(index) < devices.size() ? devices[size_t(index)].name : std::string();
}

std::string DeviceChoice::Description() const {
    const auto devices = list();
    return index_ >= 0 && size_t(index_) < devices.size() ? devices[size_t(index_)].description : std::string();
}

std::string DeviceChoice::Name() const {
    const auto devices = conn_.Devices(inputs_);
    if (devices.empty()) return {};
    for (const auto& d : devices)
        if (d.name == name_) return name_;
    return devices[size_t(std::clamp<int32_t>(index_, 0, int32_t(devices.size()) - 1))].name;
}

}  // namespace pl::sound
