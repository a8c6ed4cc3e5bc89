#pragma once

// The recording mixer: the sound server's inputs as lines, each with a volume, a balance and a
// "selected" flag (the input that recordings take by default; one at a time). Nothing waits for
// the server: the lines show what it last told (kept while it is away); a change shows at once
// and is replaced by what the server made of it when its answer comes, and every change on the
// server, made here or elsewhere, is told through the changed handler.
//
// Thread model: belongs to the thread that created it (the UI thread); the handlers are raised
// on that thread, from its event loop, whatever thread the server's notice came in on.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace pl::sound {

class MixerLines {
public:
    virtual ~MixerLines() = default;

    // A changed volume of the selected line, 0..65535, however it was changed.
    virtual void setGainChange(std::function<void(int32_t newVolume)> handler) = 0;
    // The lines, their names or their values changed: read them all again. Raised before a
    // GainChange of the same change.
    virtual void setChanged(std::function<void()>) {}

    // The number of lines (0 without a sound server); lines are numbered from 0.
    virtual int32_t SourceCount() const = 0;
    // The line the members below refer to; out-of-range numbers are kept but read as nothing.
    virtual int32_t Source() const = 0;
    virtual void setSource(int32_t line) = 0;

    virtual std::string SourceName() const = 0;
    virtual bool SourceHasVolume() const = 0;
    virtual int32_t SourceVolume() const = 0;           // 0..65535
    virtual void setSourceVolume(int32_t volume) = 0;
    virtual bool SourceHasBalance() const = 0;          // two channels or more
    virtual int32_t SourceBalance() const = 0;          // 0 left .. 50 centre .. 100 right
    virtual void setSourceBalance(int32_t balance) = 0;
    virtual bool SourceSelectable() const = 0;
    virtual bool SourceSelected() const = 0;
    // Selecting a line deselects the others; deselecting the selected line changes nothing.
    virtual void setSourceSelected(bool on) = 0;
    // Negative: the line has no advanced controls (none has, here).
    virtual int32_t SourceAdvanced() const = 0;
};

// The mixer of the desktop's sound server (PulseAudio). Without a server it has no lines.
std::unique_ptr<MixerLines> createMixerLines();

}  // namespace pl::sound
