#include "platform/sound/mixer_lines.h"
#include "platform/sound/pulse_connection.h"

#include <QMetaObject>
#include <QObject>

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

// The server through the process's connection: every call below locks it, starts one operation
// and waits for its end, so the caller sees the server's answer when the call returns. Lines are
// changed by name, which outlives a restart of the server. While the server is away the lines
// read as they were last seen; the connection comes back by itself once the server does.
class PulseMixerLines final : public MixerLines, private PulseConnection::Watcher {
public:
    PulseMixerLines() : conn_(PulseConnection::Shared()), notifier_(new QObject) {
        {
            const PulseConnection::Lock lock(*conn_);
            conn_->AddWatcher(this, true);
        }
        refresh();
    }

    ~PulseMixerLines() override {
        {
            const PulseConnection::Lock lock(*conn_);
            conn_->RemoveWatcher(this);  // no notice is posted after this
        }
        delete notifier_;  // nor is one that waits run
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
        const std::string name = l->name;
        change([&](pa_context* c) { return pa_context_set_source_volume_by_name(c, name.c_str(), &v, &PulseConnection::Answered, conn_.get()); });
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
        const std::string name = l->name;
        change([&](pa_context* c) { return pa_context_set_source_volume_by_name(c, name.c_str(), &v, &PulseConnection::Answered, conn_.get()); });
    }
    bool SourceSelectable() const override { return line() != nullptr; }
    bool SourceSelected() const override { return line() && line()->name == defaultSource_; }
    void setSourceSelected(bool on) override {
        const Line* l = line();
        if (!l || !on) return;
        const std::string name = l->name;
        change([&](pa_context* c) { return pa_context_set_default_source(c, name.c_str(), &PulseConnection::Answered, conn_.get()); });
    }
    int32_t SourceAdvanced() const override { return -1; }

private:
    const Line* line() const {
        return source_ >= 0 && source_ < int32_t(lines_.size()) ? &lines_[size_t(source_)] : nullptr;
    }

    // One change on the server, then what it accepted is read back.
    template <class Start>
    void change(Start start) {
        {
            const PulseConnection::Lock lock(*conn_);
            if (pa_context* c = conn_->Ready()) (void)conn_->Finish(start(c));
        }
        refresh();
    }

    // Reads the inputs (monitors of outputs left out, as programs list no monitors as inputs)
    // and the default one; without an answer the lines stay as they were.
    void refresh() {
        std::vector<Line> lines;
        std::string def;
        {
            const PulseConnection::Lock lock(*conn_);
            pa_context* c = conn_->Ready();
            if (!c) return;
            struct ListState {
                PulseConnection* conn;
                std::vector<Line>* lines;
            } list{conn_.get(), &lines};
            const bool listed = conn_->Finish(pa_context_get_source_info_list(
                c,
                [](pa_context*, const pa_source_info* i, int eol, void* p) {
                    auto* st = static_cast<ListState*>(p);
                    if (eol || !i) return st->conn->Signal();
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
                PulseConnection* conn;
                std::string* def;
            } server{conn_.get(), &def};
            const bool asked = conn_->Finish(pa_context_get_server_info(
                c,
                [](pa_context*, const pa_server_info* i, void* p) {
                    auto* st = static_cast<ServerState*>(p);
                    if (i && i->default_source_name) *st->def = i->default_source_name;
                    st->conn->Signal();
                },
                &server));
            if (!listed || !asked) return;
        }
        lines_ = std::move(lines);
        defaultSource_ = std::move(def);
        lastSelectedVolume_ = selectedVolume();
    }

    int32_t selectedVolume() const {
        for (const Line& l : lines_)
            if (l.name == defaultSource_) return toOurs(pa_cvolume_max(&l.volume));
        return -1;
    }

    void ConnectionLost() override {}
    // Something changed on the server, or it is back (lock held, any thread): look again on the
    // owner's thread, once for a burst of notices.
    void ServerChanged() override {
        if (noticePending_) return;
        noticePending_ = true;
        QMetaObject::invokeMethod(notifier_, [this] { changed(); }, Qt::QueuedConnection);
    }
    void changed() {
        {
            const PulseConnection::Lock lock(*conn_);
            noticePending_ = false;
        }
        const int32_t before = lastSelectedVolume_;
        refresh();
        if (lastSelectedVolume_ >= 0 && lastSelectedVolume_ != before && gainChange_) gainChange_(lastSelectedVolume_);
    }

    std::shared_ptr<PulseConnection> conn_;
    QObject* notifier_;  // lives on the owner's thread; queued notices run there
    bool noticePending_ = false;  // under the connection's lock
    std::vector<Line> lines_;
    std::string defaultSource_;
    int32_t source_ = 0;
    int32_t lastSelectedVolume_ = -1;
    std::function<void(int32_t)> gainChange_;
};

}  // namespace

std::unique_ptr<MixerLines> createMixerLines() { return std::make_unique<PulseMixerLines>(); }

}  // namespace pl::sound
