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

int32_t toOurs(pa_volume_t v) {
    return int32_t(std::min<uint64_t>(65535, (uint64_t(v) * 65535 + PA_VOLUME_NORM / 2) / PA_VOLUME_NORM));
}
pa_volume_t toServer(int32_t v) {
    return pa_volume_t((uint64_t(std::clamp(v, 0, 65535)) * PA_VOLUME_NORM + 32767) / 65535);
}

// The inputs of the connection's cache, as this thread last took them. Lines are changed by
// name, which outlives a restart of the server; the connection comes back by itself once the
// server does, and its first reading then replaces every line.
class PulseMixerLines final : public MixerLines, private PulseConnection::Watcher {
public:
    PulseMixerLines() : conn_(PulseConnection::Shared()), notifier_(new QObject) {
        {
            const PulseConnection::Lock lock(*conn_);
            conn_->AddWatcher(this, true);
            conn_->Connect();
        }
        take();
    }

    ~PulseMixerLines() override {
        {
            const PulseConnection::Lock lock(*conn_);
            conn_->RemoveWatcher(this);  // no notice is posted after this
        }
        delete notifier_;  // nor is one that waits run
    }

    void setGainChange(std::function<void(int32_t)> handler) override { gainChange_ = std::move(handler); }
    void setChanged(std::function<void()> handler) override { changed_ = std::move(handler); }

    int32_t SourceCount() const override { return int32_t(lines_.size()); }
    int32_t Source() const override { return source_; }
    void setSource(int32_t line) override { source_ = line; }

    std::string SourceName() const override { return line() ? line()->label : std::string(); }
    bool SourceHasVolume() const override { return line() && line()->volume.channels > 0; }
    int32_t SourceVolume() const override { return line() ? toOurs(pa_cvolume_max(&line()->volume)) : 0; }
    void setSourceVolume(int32_t volume) override {
        const PulseConnection::Device* l = line();
        if (!l || !SourceHasVolume()) return;
        pa_cvolume v = l->volume;
        // Scaling keeps the balance between the channels.
        if (pa_cvolume_max(&v) == PA_VOLUME_MUTED) pa_cvolume_set(&v, v.channels, toServer(volume));
        else pa_cvolume_scale(&v, toServer(volume));
        send(l->name, v);
    }
    bool SourceHasBalance() const override { return SourceHasVolume() && pa_channel_map_can_balance(&line()->map); }
    int32_t SourceBalance() const override {
        if (!SourceHasBalance()) return 50;
        const float b = pa_cvolume_get_balance(&line()->volume, &line()->map);
        return int32_t(std::lround(50.0 + 50.0 * b));
    }
    void setSourceBalance(int32_t balance) override {
        if (!SourceHasBalance()) return;
        const PulseConnection::Device* l = line();
        pa_cvolume v = l->volume;
        if (!pa_cvolume_set_balance(&v, &l->map, float(std::clamp(balance, 0, 100) - 50) / 50.0f)) return;
        send(l->name, v);
    }
    bool SourceSelectable() const override { return line() != nullptr; }
    bool SourceSelected() const override { return line() && line()->name == defaultSource_; }
    void setSourceSelected(bool on) override {
        const PulseConnection::Device* l = line();
        if (!l || !on) return;
        const std::string name = l->name;
        {
            const PulseConnection::Lock lock(*conn_);
            (void)conn_->SetDefaultInput(name);
        }
        take();
    }
    int32_t SourceAdvanced() const override { return -1; }

private:
    const PulseConnection::Device* line() const {
        return source_ >= 0 && source_ < int32_t(lines_.size()) ? &lines_[size_t(source_)] : nullptr;
    }

    // Sent without waiting; the cache shows it at once (nothing changes while the server is away).
    void send(std::string name, const pa_cvolume& v) {
        {
            const PulseConnection::Lock lock(*conn_);
            (void)conn_->SetInputVolume(name, v);
        }
        take();
    }

    // This thread's copy of the cache.
    void take() {
        const PulseConnection::Lock lock(*conn_);
        noticePending_ = false;
        lines_ = conn_->Seen().inputs;
        defaultSource_ = conn_->Seen().defaultInput;
        lastSelectedVolume_ = selectedVolume();
    }

    int32_t selectedVolume() const {
        for (const auto& l : lines_)
            if (l.name == defaultSource_) return toOurs(pa_cvolume_max(&l.volume));
        return -1;
    }

    void ConnectionLost() override {}
    // The cache changed (lock held, any thread): take it on the owner's thread, once for a burst.
    void ServerChanged() override {
        if (noticePending_) return;
        noticePending_ = true;
        QMetaObject::invokeMethod(notifier_, [this] { changed(); }, Qt::QueuedConnection);
    }
    void changed() {
        const int32_t before = lastSelectedVolume_;
        take();
        if (changed_) changed_();
        if (lastSelectedVolume_ >= 0 && lastSelectedVolume_ != before && gainChange_) gainChange_(lastSelectedVolume_);
    }

    std::shared_ptr<PulseConnection> conn_;
    QObject* notifier_;  // lives on the owner's thread; queued notices run there
    bool noticePending_ = false;  // under the connection's lock
    std::vector<PulseConnection::Device> lines_;
    std::string defaultSource_;
    int32_t source_ = 0;
    int32_t lastSelectedVolume_ = -1;
    std::function<void(int32_t)> gainChange_;
    std::function<void()> changed_;
};

}  // namespace

std::unique_ptr<MixerLines> createMixerLines() { return std::make_unique<PulseMixerLines>(); }

}  // namespace pl::sound
