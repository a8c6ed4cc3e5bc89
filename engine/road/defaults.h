#pragma once

#include <memory>
#include <optional>
#include <string>

#include "engine/road/components.h"

namespace pl::audio {
class AudioFileReader;
class AudioFileWriter;
}  // namespace pl::audio

namespace pl::road {

// Every component answering as one that could not be created: decoders and encoders fail,
// durations are 0, there is no ID3v1 block. Real and fake component sets override what they have.
class UnavailableComponents : public Components {
public:
    bool alacIsAlac(const std::string&) override { return false; }
    bool alacDecodeFile(const std::string&, const std::string&) override { return false; }
    int32_t alacDuration(const std::string&) override { return 0; }
    bool aacIsMp4(const std::string&) override { return false; }
    bool aacDecode(const std::string&, const std::string&) override { return false; }
    bool mp4AacDecode(const std::string&, const std::string&) override { return false; }
    float aacDuration(const std::string&) override { return 0; }
    float mp4AacDuration(const std::string&) override { return 0; }
    bool flacInitialisation(const std::string&) override { return false; }
    bool flacDecode(const std::string&) override { return false; }
    int32_t flacDuration(const std::string&) override { return 0; }
    bool ac3Decode(const std::string&, const std::string&) override { return false; }
    bool mpcDecodeFile(const std::string&, const std::string&) override { return false; }
    int32_t mpcDuration(const std::string&) override { return 0; }
    bool mpcEncodeFile(const std::string&, const std::string&, int32_t) override { return false; }
    bool aacEncode(const std::string&, const std::string&, const AacEncoderSettings&) override { return false; }
    bool flacEncode(const std::string&, const std::string&, int16_t) override { return false; }
    bool apeCompress(const std::string&, const std::string&, int32_t, const pl::CancelFlag*) override { return false; }
    bool apeDecompress(const std::string&, const std::string&, const pl::CancelFlag*) override { return false; }
    int32_t apeDuration(const std::string&) override { return 0; }
    bool id3v1(const std::string&, Id3v1Block&) override { return false; }
    bool tagOwnFileSimple(const std::string&, const std::string&, const std::string&, const std::string&,
                          const std::string&, const std::string&, const std::string&, const std::string&,
                          const std::string&, std::string*) override {
        return false;
    }
    void cancel(Component) override {}
};

// The Monkey's Audio calls through the platform library; the controls as unavailable.
class MonkeyComponents : public UnavailableComponents {
public:
    bool apeCompress(const std::string& in, const std::string& out, int32_t level, const pl::CancelFlag* killFlag) override;
    bool apeDecompress(const std::string& in, const std::string& out, const pl::CancelFlag* killFlag) override;
    int32_t apeDuration(const std::string& path) override;
    bool id3v1(const std::string& path, Id3v1Block& block) override;
    bool tagOwnFileSimple(const std::string& path, const std::string& namedAs, const std::string& artist,
                          const std::string& album, const std::string& title, const std::string& comment,
                          const std::string& genre, const std::string& year, const std::string& track,
                          std::string* why) override;
};

// The window's audio objects seen through the road's interfaces (the object stays the caller's).
std::unique_ptr<PcmReader> wrapReader(pl::audio::AudioFileReader& reader);
std::unique_ptr<PcmWriter> wrapWriter(pl::audio::AudioFileWriter& writer);

// What the road makes for itself when the window hands nothing in: the platform's reader,
// writer and tag objects, and the codec controls (ControlComponents).
std::unique_ptr<PcmReader> makeDefaultReader();
std::unique_ptr<PcmWriter> makeDefaultWriter();
std::unique_ptr<TagComponent> makeDefaultTags();

// WMA track numbers: the road counts them from 0, as the tag component it was made for reported
// them, while our tag library counts every file's track from 1. Everything that reads or writes
// tags for the windows converts through these two, so a WMA track stays the same end to end.
int roadTrackFromTag(const std::string& path, int tagTrack);
int tagTrackFromRoad(const std::string& path, int roadTrack);
std::unique_ptr<Components> makeDefaultComponents();

// Decodes a whole file through the platform's reader and tells how many seconds of audio came
// out; nothing when it does not open or stops on an error (`why` then says what the reader said).
std::optional<double> decodedSeconds(const std::string& path, std::string* why = nullptr);

// How many seconds of audio a finished output holds, proved without a second decode where the
// format allows: its frames, pages or packets are walked and their counts and checksums checked.
// A damaged file gives nothing, and `why` then says what is wrong. WMA and shapes the walk does
// not know are decoded (decodedSeconds).
std::optional<double> measuredSeconds(const std::string& path, std::string* why = nullptr);

}  // namespace pl::road
