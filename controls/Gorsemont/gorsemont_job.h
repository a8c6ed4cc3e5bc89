#pragma once

// The AAC encoder control's work, apart from the frame: its process-wide job state and the
// members hosts call. Every instance of the control in a process shares this one job.

#include <cstdint>
#include <functional>
#include <string>

namespace pl::gorsemont {

void setSourceFile(const std::string& path);
std::string sourceFile();
void setDestFile(const std::string& path);
std::string destFile();

// The encoder's identification text.
std::string faacGetVersion();

// Opens the encoder for the host's format (closing one still open) and returns the values it
// takes per call (0 when the format cannot be encoded). Convert re-opens it for the source's
// real format when the source is a WAV file of another rate or channel count.
int32_t faacInit(int32_t sampleRate, int16_t numChan);

// Stores the settings for the next Convert and tries them on the encoder FaacInit opened: 1 when
// it takes them, 0 when it refuses them or no encoder is open (the settings stay stored either
// way; Convert tries them again on the source's own format). mpegVersion: non-zero MPEG-2, 0 MPEG-4.
// aacObjectType: 0 Main, non-zero Low complexity (what the converter windows pass for their
// "Main" and "Low complexity" choices). bitrate: kbit/s for all channels, 0 or less for quality
// mode with quantQual (faac's percentage scale).
int16_t faacConfig(bool midSide, bool useLfe, int16_t outputFormat, int16_t mpegVersion, int16_t aacObjectType,
                   int32_t bandwidth, int32_t bitrate, bool useTns, int32_t quantQual);

// (Read, Total): bytes of the source's audio read so far and their total.
using ConversionFn = std::function<void(int32_t read, int32_t total)>;

// Encodes SourceFile into DestFile as ADTS. A WAV source is encoded from its data chunk at its
// own rate and channel count; any other file is taken as raw 16-bit PCM in the format given
// to faacInit. Returns when done, cancelled or failed (a failed job says why in lastError() and
// removes the incomplete DestFile). The encoder is closed afterwards.
void convert(const ConversionFn& conversion);

// Why the last faacInit or convert failed (empty after a success or a cancel); whether a full
// disk or folder was why.
const std::string& lastError();
bool lastErrorOutOfSpace();

// Ends a running convert after its current block; the frames written so far stay a valid
// stream.
void cancelConvert();

// For tests: true when an encoder is open (between faacInit and the end of convert).
bool encoderOpen();

}  // namespace pl::gorsemont
