#include "platform/sound/mixer_lines.h"

#include <QMetaObject>
#include <QObject>
#include <QPointer>

#include <pulse/pulseaudio.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace pl::sound {

namespace {

// One input as the server describes it.
struct Line {
    uint32_t index = PA_INVALID_INDEX;
    std::string name, description;
    pa_cvolume volume{};
    pa_channel_map map{};
    bool hasVolume = true;
};

int32_t toOurs(pa_volume_t v) {
    return int32_t(std::min<uint64_t>(65535, (uint64_t(v) * 65535 + PA_VOLUME_NORM / 2) / PA_VOLUME_NORM));
}
pa_volume_t toServer(int32_t v) {
    return pa_volume_t((uint64_t(std::clamp(v, 0, 65535)) * PA_VOLUME_NORM + 32767) / 65535);
}

// The server through a threaded main loop: every call below locks it, starts one operation and
// waits for its end, so the caller sees the server's answer when the call returns.
class PulseMixerLines final : public MixerLines {
public:
    PulseMixerLines() : notifier_(new QObject) {
        loop_ = pa_threaded_mainloop_new();
        if (!loop_) return;
        context_ = pa_context_new(pa_threaded_mainloop_get_api(loop_), "Pellandry mixer");
        if (!context_) return;
        pa_context_set_state_callback(context_, [](pa_context*, void* m) {
            pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop*>(m), 0);
        }, loop_);
        if (pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) return;
        if (pa_threaded_mainloop_start(loop_) < 0) return;
        pa_threaded_mainloop_lock(loop_);
        for (;;) {
            const pa_context_state_t s = pa_context_get_state(context_);
            if (s == PA_CONTEXT_READY) {
                ready_ = true;
                break;
            }
            if (!PA_CONTEXT_IS_GOOD(s)) break;
            pa_threaded_mainloop_wait(loop_);
        }
        if (ready_) {
            pa_context_set_subscribe_callback(context_, &PulseMixerLines::onEvent, this);
            wait(pa_context_subscribe(context_, pa_subscription_mask_t(PA_SUBSCRIPTION_MASK_SOURCE | PA_SUBSCRIPTION_MASK_SERVER),
                                      &PulseMixerLines::onSuccess, this));
        }
        pa_threaded_mainloop_unlock(loop_);
        refresh();
    }

    ~PulseMixerLines() override {
        if (loop_) pa_threaded_mainloop_stop(loop_);
        if (context_) {
            pa_context_disconnect(context_);
            pa_context_unref(context_);
        }
        if (loop_) pa_threaded_mainloop_free(loop_);
        delete notifier_;
    }

    void setGainChange(std::function<void(int32_t)> handler) override { gainChange_ = std::move(handler); }

    int32_t SourceCount() const override { return int32_t(lines_.size()); }
    int32_t Source() const override { return source_; }
    void setSource(int32_t line) override {
        source_ = line;
        refresh();
    }

    std::string SourceName() const override { return line() ? line()->description : std::string(); }
    bool SourceHasVolume() const override { return line() && line()->hasVolume; }
    int32_t SourceVolume() const override { return line() ? toOurs(pa_cvolume_max(&line()->volume)) : 0; }
    void setSourceVolume(int32_t volume) override {
        const Line* l = line();
        if (!l || !l->hasVolume) return;
        pa_cvolume v = l->volume;
        // Scaling keeps the balance between the channels.
        if (pa_cvolume_max(&v) == PA_VOLUME_MUTED) pa_cvolume_set(&v, v.channels, toServer(volume));
        else pa_cvolume_scale(&v, toServer(volume));
        locked([&] { return pa_context_set_source_volume_by_index(context_, l->index, &v, &onSuccess, this); });
        refresh();
    }
    bool SourceHasBalance() const override { return line() && line()->hasVolume && pa_channel_map_can_balance(&line()->map); }
    int32_t SourceBalance() const override {
        if (!SourceHasBalance()) return 50;
        const float b = pa_cvolume_get_balance(&line()->volume, &line()->map);
        return int32_t(std::lround(50.0 + 50.0 * b));
    }
    void setSourceBalance(int32_t balance) override {
        if (!SourceHasBalance()) return;
        const Line* l = line();
        pa_cvolume v = l->volume;
        if (!pa_cvolume_set_balance(&v, &l->map, float(std::clamp(balance, 0, 100) - 50) / 50.0f)) return;
        locked([&] { return pa_context_set_source_volume_by_index(context_, l->index, &v, &onSuccess, this); });
        refresh();
    }
    bool SourceSelectable() const override { return line() != nullptr; }
    bool SourceSelected() const override { return line() && line()->name == defaultSource_; }
    void setSourceSelected(bool on) override {
        const Line* l = line();
        if (!l || !on) return;
        const std::string name = l->name;
        locked([&] { return pa_context_set_default_source(context_, name.c_str(), &onSuccess, this); });
        refresh();
    }
    int32_t SourceAdvanced() const override { return -1; }

private:
    const Line* line() const {
        return source_ >= 0 && source_ < int32_t(lines_.size()) ? &lines_[size_t(source_)] : nullptr;
    }

    // Waits (with the loop locked) for an operation to end.
    void wait(pa_operation* op) {
        if (!op) return;
        while (pa_operation_get_state(op) == PA_OPERATION_RUNNING) pa_threaded_mainloop_wait(loop_);
        pa_operation_unref(op);
    }
    template <class Start>
    void locked(Start start) {
        if (!ready_) return;
        pa_threaded_mainloop_lock(loop_);
        wait(start());
        pa_threaded_mainloop_unlock(loop_);
    }

    static void onSuccess(pa_context*, int, void* self) {
        pa_threaded_mainloop_signal(static_cast<PulseMixerLines*>(self)->loop_, 0);
    }

    // Reads the inputs (monitors of outputs left out, as programs list no monitors as inputs)
    // and the default one.
    void refresh() {
        if (!ready_) return;
        std::vector<Line> lines;
        std::string def;
        pa_threaded_mainloop_lock(loop_);
        struct ListState {
            PulseMixerLines* self;
            std::vector<Line>* lines;
        } list{this, &lines};
        wait(pa_context_get_source_info_list(
            context_,
            [](pa_context*, const pa_source_info* i, int eol, void* p) {
                auto* st = static_cast<ListState*>(p);
                if (eol || !i) {
                    pa_threaded_mainloop_signal(st->self->loop_, 0);
                    return;
                }
                if (i->monitor_of_sink != PA_INVALID_INDEX) return;
                Line l;
                l.index = i->index;
                l.name = i->name ? i->name : "";
                l.description = i->description && *i->description ? i->description : l.name;
                l.volume = i->volume;
                l.map = i->channel_map;
                l.hasVolume = i->volume.channels > 0;
                st->lines->push_back(l);
            },
            &list));
        struct ServerState {
            PulseMixerLines* self;
            std::string* def;
        } server{this, &def};
        wait(pa_context_get_server_info(
            context_,
            [](pa_context*, const pa_server_info* i, void* p) {
                auto* st = static_cast<ServerState*>(p);
                if (i && i->default_source_name) *st->def = i->default_source_name;
                pa_threaded_mainloop_signal(st->self->loop_, 0);
            },
            &server));
        pa_threaded_mainloop_unlock(loop_);
        lines_ = std::move(lines);
        defaultSource_ = std::move(def);
        lastSelectedVolume_ = selectedVolume();
    }

    int32_t selectedVolume() const {
        for (const Line& l : lines_)
            if (l.name == defaultSource_) return toOurs(pa_cvolume_max(&l.volume));
        return -1;
    }

    // A source changed (on the loop's thread): look again on the owner's thread and tell the
    // new volume of the selected line when it moved.
    static void onEvent(pa_context*, pa_subscription_event_type_t, uint32_t, void* p) {
        auto* self = static_cast<PulseMixerLines*>(p);
        QMetaObject::invokeMethod(self->notifier_, [self] { self->changed(); }, Qt::QueuedConnection);
    }
    void changed() {
        const int32_t before = lastSelectedVolume_;
        refresh();
        if (lastSelectedVolume_ >= 0 && lastSelectedVolume_ != before && gainChange_) gainChange_(lastSelectedVolume_);
    }

    pa_threaded_mainloop* loop_ = nullptr;
    pa_context* context_ = nullptr;
    bool ready_ = false;
    QObject* notifier_;  // lives on the owner's thread; queued notices run there
    std::vector<Line> lines_;
    std::string defaultSource_;
    int32_t source_ = 0;
    int32_t lastSelectedVolume_ = -1;
    std::function<void(int32_t)> gainChange_;
};

}  // namespace

std::unique_ptr<MixerLines> createMixerLines() { return std::make_unique<PulseMixerLines>(); }

}  // namespace pl::sound
