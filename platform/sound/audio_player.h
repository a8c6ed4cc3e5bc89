#pragma once

// Playback of 16-bit blocks that the caller pushes, as the cutter and the recorder window use
// it: choose the format, Play, queue two blocks, then one more on every RequestOnLoadArray;
// EndPlay comes when the queue has run dry.
//
// Thread model: a player belongs to the thread that created it (the UI thread) and raises its
// events there, from that thread's event loop; none of its members may be called from another
// thread. An event handler may call any member, Stop and Flush included. The sound itself goes
// to the server from the sound library's own thread, out of what was queued ahead (asked for
// about two seconds ahead), so a busy owner's thread is not heard.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/sound/sound_format.h"
#include "platform/status/status.h"

namespace pl::sound {

struct PlayerEvents {
    // The player has taken a block over and wants the next one.
    std::function<void()> requestOnLoadArray;
    // Never raised by our player: it asks for every block through requestOnLoadArray, so a
    // caller that feeds on both gets one block per request, as it expects.
    std::function<void()> endArrayPlay;
    // The queue ran dry and everything queued has been heard; the player is stopped.
    std::function<void()> endPlay;
    // The sound output went away while playing (the sound server ended, the device vanished),
    // or the stream that Play asked for was refused or never made: the player is stopped, no
    // endPlay follows, and a later Play tries the output afresh.
    std::function<void(const std::string& why)> lost;
    // After a Stop that the server had not counted yet (Counting()): the samples heard, exactly,
    // which Position() returns from now on (the estimate it gave until then may be off by a
    // few milliseconds).
    std::function<void(int64_t samples)> counted;
    // About ten times a second while playing: samples played since Play or the last Flush, and
    // the peak levels (0..32767) of what is playing now.
    std::function<void(int32_t currentSamples, int32_t levelLeft, int32_t levelRight)> timer;
};

class AudioPlayer {
public:
    virtual ~AudioPlayer() = default;

    virtual void setEvents(PlayerEvents events) = 0;

    // isSoundFormat() formats; false (and nothing changed) for anything else.
    virtual bool SetFormat(int32_t sampleRate, int32_t channels) = 0;
    virtual int32_t sampleRate() const = 0;
    virtual int32_t channels() const = 0;

    // Starts playing what is queued (and what comes later), never waiting for the server.
    // Status() is then 0 (starting: Position() stays 0 until the server plays), or negative when
    // playback cannot start (no format, the server known to be away); LastError() says why. A
    // start that the server refuses later (or that never comes, as the server goes) is told by
    // `lost` with its reason (kNoSoundOutput, kPlayRefused, kOutputFormatRefused, or
    // kServerNoAnswer when the server does not make it in time).
    virtual void Play() = 0;
    virtual int32_t Status() const = 0;
    virtual std::string LastError() const = 0;

    // Appends one block (values interleaved by channel) to the queue.
    virtual void PlayArray(const std::vector<int16_t>& values) = 0;
    // Stops at once and drops the queue; raises no EndPlay. Never waits for the server: when
    // Counting() is true afterwards, Position() is the clock's estimate until `counted` brings
    // the exact count of the samples heard (a resume from there repeats and skips none).
    virtual void Stop() = 0;
    // Drops the queue and restarts the position count; playing goes on with the next block.
    virtual void Flush() = 0;
    // Samples played since Play or the last Flush (while playing, the server's clock).
    // A Stop's exact count is awaited (see `counted`).
    virtual bool Counting() const { return false; }
    virtual int64_t Position() const = 0;

    // Up to values.size() of the values playing now (a copy for a level display); the rest zero.
    virtual void GetVisualData(int32_t rate, std::vector<int16_t>& values) const = 0;

    virtual int32_t DeviceCount() const = 0;
    virtual int32_t Device() const = 0;
    virtual void setDevice(int32_t index) = 0;
    virtual bool DeviceUsable() const = 0;
    virtual std::string DeviceName() const = 0;
    // Runs on the owner's thread once the server's list of devices (or what is known of it)
    // changed; the device members then read the new list. They never wait for the server.
    virtual void setDevicesChanged(std::function<void()>) {}

    // 0..65535, applied at once.
    virtual int32_t Volume() const = 0;
    virtual void setVolume(int32_t volume) = 0;

    // When on, a queue that runs dry starts again from the first block played since Play or
    // the last Flush instead of ending (for material up to ten minutes long; longer material
    // ends as usual, since it is not kept).
    virtual bool LoopPlay() const = 0;
    virtual void setLoopPlay(bool on) = 0;

    // At the format set; whole samples and milliseconds, rounded down.
    int32_t MillisecondsToSamples(int32_t ms) const {
        return int32_t(int64_t(ms) * sampleRate() / 1000);
    }
    int32_t SamplesToMilliseconds(int64_t samples) const {
        return sampleRate() > 0 ? int32_t(samples * 1000 / sampleRate()) : 0;
    }
};

// The player on the desktop's sound server (PulseAudio).
std::unique_ptr<AudioPlayer> createAudioPlayer();

// Ok when the sound server offers at least one output; else Unavailable and why.
[[nodiscard]] Result playbackAvailable();

// The same without waiting, from what the server last told: Ok until it is known to offer no
// output or it is away (then Unavailable). It changes as the players' device lists do.
[[nodiscard]] Result playbackSeen();

// The reason given when the sound server offers no output (so that programs can say it in
// their user's language).
inline constexpr char kNoSoundOutput[] = "no sound output is available";

}  // namespace pl::sound
