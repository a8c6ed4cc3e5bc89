#pragma once

// Recording of 16-bit blocks from an input of the desktop's sound server, as the recorder
// window uses it: choose the format and the block size, Record; on every EndArrayRecord take
// the block with GetArray; after Stop, GetArray gives the rest.
//
// Thread model: as AudioPlayer, the recorder belongs to the thread that created it and raises
// its events there, from that thread's event loop.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/sound/sound_format.h"

namespace pl::sound {

struct RecordEvents {
    // Block number nBlock (from 0) is complete and waits for GetArray.
    std::function<void(int32_t nBlock)> endArrayRecord;
    // About ten times a second while recording: samples recorded since Record, and the peak
    // levels (0..32767) of what came in last.
    std::function<void(int32_t currentSamples, int32_t levelLeft, int32_t levelRight)> timer;
    // The sound input went away while recording (the sound server ended, the device vanished),
    // or the stream that Record asked for was refused or never made: recording has stopped as
    // by Stop, so what was captured waits for GetArray.
    std::function<void(const std::string& why)> lost;
};

class AudioRecord {
public:
    virtual ~AudioRecord() = default;

    virtual void setEvents(RecordEvents events) = 0;

    // Always 16-bit PCM in an isSoundFormat() format; false (nothing changed) otherwise.
    virtual bool SetFormat(int32_t sampleRate, int32_t channels) = 0;
    virtual int32_t sampleRate() const = 0;
    virtual int32_t channels() const = 0;
    // Samples per block (at least 1).
    virtual int32_t BufferSize() const = 0;
    virtual void setBufferSize(int32_t samples) = 0;

    // Starts recording from the chosen input, never waiting for the server. Status() is then 0
    // (starting: Position() stays 0 until the server sends), or negative when recording cannot
    // start; LastError() says why. A start that the server refuses later (or that never comes,
    // as the server goes) is told by `lost` with its reason (kNoSoundInput, kRecordRefused,
    // kInputFormatRefused, or kServerNoAnswer when the server does not make it in time).
    virtual void Record() = 0;
    virtual int32_t Status() const = 0;
    virtual std::string LastError() const = 0;
    // Stops recording; what was recorded after the last whole block waits for GetArray.
    virtual void Stop() = 0;
    // Ends the block being filled now: what came in since the last whole block waits for
    // GetArray as a (shorter) block of its own, without an event; recording goes on.
    virtual void CutBlock() = 0;
    virtual bool recording() const = 0;

    // The oldest block not taken yet (after Stop, finally the partial rest); false and empty
    // when there is none.
    virtual bool GetArray(std::vector<int16_t>& values) = 0;
    // Samples recorded since Record.
    virtual int64_t Position() const = 0;
    // Up to values.size() of the values that came in last; the rest zero.
    virtual void GetVisualData(int32_t rate, std::vector<int16_t>& values) const = 0;

    // Inputs. Until one is chosen the server's default input is used, and so it is again once
    // the server's default changes.
    virtual int32_t DeviceCount() const = 0;
    virtual int32_t Device() const = 0;
    virtual void setDevice(int32_t index) = 0;
    virtual std::string DeviceName() const = 0;
    // Runs on the owner's thread once the server's list of devices (or what is known of it)
    // changed; the device members then read the new list. They never wait for the server.
    virtual void setDevicesChanged(std::function<void()>) {}
    virtual bool DeviceUsable() const = 0;

    int32_t MillisecondsToSamples(int32_t ms) const { return int32_t(int64_t(ms) * sampleRate() / 1000); }
    int32_t SamplesToMilliseconds(int64_t samples) const {
        return sampleRate() > 0 ? int32_t(samples * 1000 / sampleRate()) : 0;
    }
};

// The recorder on the desktop's sound server (PulseAudio).
std::unique_ptr<AudioRecord> createAudioRecord();

// The reason given when the sound server offers no input (so that programs can say it in their
// user's language).
inline constexpr char kNoSoundInput[] = "no sound input is available";

// The other reasons of the player and the recorder in their own words; programs translate them
// in the order of kSoundReasons.
inline constexpr char kSoundInputGone[] = "the sound input is gone";
inline constexpr char kSoundOutputGone[] = "the sound output is gone";
inline constexpr char kRecordRefused[] = "the sound server refused to record";
inline constexpr char kPlayRefused[] = "the sound server refused to play";
inline constexpr char kInputFormatRefused[] = "the sound input does not take this format";
inline constexpr char kOutputFormatRefused[] = "the sound output does not take this format";
inline constexpr const char* kSoundReasons[] = {kSoundInputGone, kSoundOutputGone, kRecordRefused, kPlayRefused, kInputFormatRefused, kOutputFormatRefused};
// The server is there but did not make a stream in time (ServerAnswerLimit): stopped or hung.
inline constexpr char kServerNoAnswer[] = "the sound server did not answer";

}  // namespace pl::sound
