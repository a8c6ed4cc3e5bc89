// The cache of what the server has, and the device choice that reads it.
#include "platform/sound/pulse_connection.h"

#include <QMetaObject>

#include <algorithm>
#include <map>
#include <utility>

namespace pl::sound {

namespace {

void addDevice(std::vector<PulseConnection::Device>& list, const char* name, const char* description,
               const pa_cvolume& volume, const pa_channel_map& map) {
    PulseConnection::Device d;
    d.name = name ? name : "";
    d.description = description && *description ? description : d.name;
    d.volume = volume;
    d.map = map;
    list.push_back(std::move(d));
}

// Two devices of one kind may share a description (two inputs of one module); their names
// never do.
void label(std::vector<PulseConnection::Device>& list) {
    std::map<std::string, int> uses;
    for (const auto& d : list) ++uses[d.description];
    for (auto& d : list)
        d.label = uses[d.description] > 1 && d.name != d.description ? d.description + " (" + d.name + ")" : d.description;
}

bool sameDevices(const std::vector<PulseConnection::Device>& a, const std::vector<PulseConnection::Device>& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const auto& x, const auto& y) {
        return x.name == y.name && x.label == y.label && pa_cvolume_equal(&x.volume, &y.volume) &&
               pa_channel_map_equal(&x.map, &y.map);
    });
}

bool sameKnown(const PulseConnection::Known& a, const PulseConnection::Known& b) {
    return a.known == b.known && a.away == b.away && a.defaultInput == b.defaultInput && a.defaultOutput == b.defaultOutput &&
           sameDevices(a.inputs, b.inputs) && sameDevices(a.outputs, b.outputs);
}

}  // namespace

// On the loop's thread (or with the lock held): one reading of inputs, outputs and defaults at a
// time; notices during it ask for one more after it.
void PulseConnection::startReading() {
    if (!context_ || pa_context_get_state(context_) != PA_CONTEXT_READY) return;
    if (reading_.outstanding > 0) {
        reading_.again = true;
        return;
    }
    reading_ = Reading{};
    reading_.after = writeSerial_;
    reading_.outstanding = 3;
    const auto started = [this](pa_operation* op) {
        if (op) return pa_operation_unref(op);
        reading_.ok = false;
        if (--reading_.outstanding == 0) readingDone(false);
    };
    started(pa_context_get_source_info_list(
        context_,
        [](pa_context* c, const pa_source_info* i, int eol, void* p) {
            auto* self = static_cast<PulseConnection*>(p);
            if (eol != 0 || !i) return self->listEnded(c, eol);
            // Programs list no monitors of outputs as inputs.
            if (i->monitor_of_sink == PA_INVALID_INDEX)
                addDevice(self->reading_.got.inputs, i->name, i->description, i->volume, i->channel_map);
        },
        this));
    started(pa_context_get_sink_info_list(
        context_,
        [](pa_context* c, const pa_sink_info* i, int eol, void* p) {
            auto* self = static_cast<PulseConnection*>(p);
            if (eol != 0 || !i) return self->listEnded(c, eol);
            addDevice(self->reading_.got.outputs, i->name, i->description, i->volume, i->channel_map);
        },
        this));
    started(pa_context_get_server_info(
        context_,
        [](pa_context* c, const pa_server_info* i, void* p) {
            auto* self = static_cast<PulseConnection*>(p);
            if (c != self->context_ || self->reading_.outstanding == 0) return;
            if (i) {
                self->reading_.got.defaultInput = i->default_source_name ? i->default_source_name : "";
                self->reading_.got.defaultOutput = i->default_sink_name ? i->default_sink_name : "";
            } else {
                self->reading_.ok = false;
            }
            if (--self->reading_.outstanding == 0) self->readingDone(self->reading_.ok);
        },
        this));
}

void PulseConnection::listEnded(pa_context* c, int eol) {
    if (c != context_ || reading_.outstanding <= 0) return;
    if (eol < 0) reading_.ok = false;
    if (--reading_.outstanding == 0) readingDone(reading_.ok);
}

void PulseConnection::readingDone(bool ok) {
    const bool again = reading_.again;
    if (ok) {
        Known got = std::move(reading_.got);
        label(got.inputs);
        label(got.outputs);
        got.known = true;
        confirmed_ = std::move(got);
        // What was sent before the reading began shows in it (the server answers in order).
        const uint64_t after = reading_.after;
        writes_.erase(std::remove_if(writes_.begin(), writes_.end(), [after](const Write& w) { return w.serial <= after; }),
                      writes_.end());
        fresh_ = true;
    }
    reading_ = Reading{};
    if (ok) showSeen();
    Signal();
    // A failed reading waits for the next notice.
    if (again) startReading();
}

// seen_ := confirmed_ with the writes laid over it; watchers hear of a real change only.
void PulseConnection::showSeen() {
    Known next = confirmed_;
    for (const Write& w : writes_) {
        if (w.isDefault) {
            next.defaultInput = w.name;
            continue;
        }
        for (Device& d : next.inputs)
            if (d.name == w.name) d.volume = w.volume;
    }
    next.defaultInputChanges = seen_.defaultInputChanges + (next.defaultInput != seen_.defaultInput);
    next.defaultOutputChanges = seen_.defaultOutputChanges + (next.defaultOutput != seen_.defaultOutput);
    if (sameKnown(next, seen_)) return;
    seen_ = std::move(next);
    changed();
}

void PulseConnection::forgetWrites() {
    writes_.clear();
    unanswered_.clear();
    showSeen();
}

void PulseConnection::changed() {
    const std::vector<Entry> watchers = watchers_;
    for (const Entry& e : watchers) e.watcher->ServerChanged();
}

// A refused change is taken back at once; an accepted one stays until a reading shows what the
// server made of it, which is asked for now, since the server may not tell of a change that
// changed nothing.
void PulseConnection::writeAnswered(bool ok) {
    if (unanswered_.empty()) return;
    const uint64_t serial = unanswered_.front();
    unanswered_.pop_front();
    if (!ok) {
        writes_.erase(std::remove_if(writes_.begin(), writes_.end(), [serial](const Write& w) { return w.serial == serial; }),
                      writes_.end());
        showSeen();
    }
    startReading();
}

void PulseConnection::answeredWrite(pa_context* c, int ok, void* p) {
    auto* self = static_cast<PulseConnection*>(p);
    if (c == self->context_) self->writeAnswered(ok != 0);
}

bool PulseConnection::SetInputVolume(const std::string& name, const pa_cvolume& volume) {
    if (!context_ || pa_context_get_state(context_) != PA_CONTEXT_READY || !pa_cvolume_valid(&volume)) return false;
    pa_operation* op = pa_context_set_source_volume_by_name(
        context_, name.c_str(), &volume,
        &PulseConnection::answeredWrite,
        this);
    if (!op) return false;
    pa_operation_unref(op);
    writes_.push_back({++writeSerial_, false, name, volume});
    unanswered_.push_back(writeSerial_);
    showSeen();
    return true;
}

bool PulseConnection::SetDefaultInput(const std::string& name) {
    if (!context_ || pa_context_get_state(context_) != PA_CONTEXT_READY) return false;
    pa_operation* op = pa_context_set_default_source(
        context_, name.c_str(),
        &PulseConnection::answeredWrite,
        this);
    if (!op) return false;
    pa_operation_unref(op);
    writes_.push_back({++writeSerial_, true, name, pa_cvolume{}});
    unanswered_.push_back(writeSerial_);
    showSeen();
    return true;
}

bool PulseConnection::WaitForDevices(int ms) {
    if (!Ready()) return false;
    return WaitUntil([this] { return fresh_; }, ms);
}

// ---- device choice --------------------------------------------------------------------------

DeviceChoice::DeviceChoice(PulseConnection& conn, bool inputs)
    : conn_(conn), inputs_(inputs), notifier_(std::make_unique<QObject>()) {
    {
        const PulseConnection::Lock lock(conn_);
        conn_.AddWatcher(this);
        conn_.Connect();
    }
    update();
}

DeviceChoice::~DeviceChoice() {
    const PulseConnection::Lock lock(conn_);
    conn_.RemoveWatcher(this);  // no notice is posted after this; one that waits goes with notifier_
}

// Lock held, any thread: the copy is taken again on the owner's thread, once for a burst.
void DeviceChoice::ServerChanged() {
    if (noticePending_) return;
    noticePending_ = true;
    QMetaObject::invokeMethod(
        notifier_.get(),
        [this] {
            update();
            if (changed_) changed_();
        },
        Qt::QueuedConnection);
}

void DeviceChoice::update() {
    {
        const PulseConnection::Lock lock(conn_);
        noticePending_ = false;
        const PulseConnection::Known& seen = conn_.Seen();
        list_ = inputs_ ? seen.inputs : seen.outputs;
        default_ = inputs_ ? seen.defaultInput : seen.defaultOutput;
        defaultChanges_ = inputs_ ? seen.defaultInputChanges : seen.defaultOutputChanges;
    }
    // A new default, made here or by another program since the choice, replaces it: the device
    // in use and the server's default agree.
    if (defaultChanges_ != chosenAt_ && !default_.empty()) chosen_ = false;
    if (!chosen_) return;
    for (size_t i = 0; i < list_.size(); ++i)
        if (list_[i].name == name_) index_ = int32_t(i);
}

int32_t DeviceChoice::Index() const {
    if (chosen_) return index_;
    for (size_t i = 0; i < list_.size(); ++i)
        if (list_[i].name == default_) return int32_t(i);
    return 0;
}

void DeviceChoice::Set(int32_t index) {
    chosen_ = true;
    chosenAt_ = defaultChanges_;
    index_ = index;
    name_ = index >= 0 && index < Count() ? list_[size_t(index)].name : std::string();
}

std::string DeviceChoice::Description() const {
    const int32_t i = Index();
    return i >= 0 && i < Count() ? list_[size_t(i)].label : std::string();
}

std::string DeviceChoice::Name() const {
    const PulseConnection::Known& seen = conn_.Seen();
    const auto& devices = inputs_ ? seen.inputs : seen.outputs;
    if (devices.empty()) return {};
    const std::string& wanted = chosen_ ? name_ : (inputs_ ? seen.defaultInput : seen.defaultOutput);
    for (const auto& d : devices)
        if (d.name == wanted) return wanted;
    // Gone: the same place.
    return devices[size_t(std::clamp<int32_t>(chosen_ ? index_ : 0, 0, int32_t(devices.size()) - 1))].name;
}

}  // namespace pl::sound
