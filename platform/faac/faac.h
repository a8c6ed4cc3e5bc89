#pragma once

// An AAC encoder with the classic faac calling interface, running on FFmpeg's native AAC
// encoder. Code written against faac compiles against this after `using namespace pl::faac;`.
//
// Life cycle: faacEncOpen -> (faacEncGetCurrentConfiguration, change fields,
// faacEncSetConfiguration)* -> faacEncEncode ... -> faacEncEncode with 0 samples until it
// returns 0 -> faacEncClose. The configuration may only change before the first
// faacEncEncode; afterwards faacEncSetConfiguration refuses. A negative faacEncEncode result
// is fatal: every later call returns -1 too, and faacEncGetLastError tells why.
//
// Rate control:
//  - bitRate > 0: average bitrate of bitRate bits per second per channel (the stream carries
//    bitRate x channels).
//  - bitRate == 0: constant quality through the encoder's global quality. quantqual is faac's
//    percentage scale: 100 is the encoder's default quality (FFmpeg "-q:a 1"), 200 twice that
//    (-q:a 2), 50 half of it; values are clamped to 10..500 and 0 means 100.
// bandWidth is the low-pass cutoff in Hz (0: the encoder chooses; above half the sample rate
// it is limited to half the sample rate).

#include <cstdint>

namespace pl::faac {

constexpr int FAAC_CFG_VERSION = 104;

// mpegVersion: the ID bit of the ADTS header.
constexpr unsigned MPEG4 = 0;
constexpr unsigned MPEG2 = 1;

// aacObjectType. Only MAIN and LOW are available.
constexpr unsigned MAIN = 1;
constexpr unsigned LOW = 2;
constexpr unsigned SSR = 3;
constexpr unsigned LTP = 4;

// inputFormat: interleaved native-endian samples.
constexpr unsigned FAAC_INPUT_NULL = 0;
constexpr unsigned FAAC_INPUT_16BIT = 1;   // int16_t
constexpr unsigned FAAC_INPUT_24BIT = 2;   // packed 24-bit: not available (refused)
constexpr unsigned FAAC_INPUT_32BIT = 3;   // int32_t holding 24-bit values (-2^23 .. 2^23-1)
constexpr unsigned FAAC_INPUT_FLOAT = 4;   // float in the 16-bit range (-32768.0 .. 32767.0)

struct faacEncConfiguration {
    int version = FAAC_CFG_VERSION;
    char* name = nullptr;       // library identification (read only)
    char* copyright = nullptr;  // (read only)
    unsigned int mpegVersion = MPEG4;
    unsigned int aacObjectType = LOW;
    unsigned int allowMidside = 1;  // 0: never mid/side; 1: the encoder decides per band
    unsigned int useLfe = 1;        // the LFE channel follows the channel layout (5.1, 7.1)
    unsigned int useTns = 0;
    unsigned long bitRate = 0;      // bits per second per channel; 0 selects quality mode
    unsigned int bandWidth = 0;     // Hz; 0 automatic
    unsigned long quantqual = 100;  // quality mode only, see above
    unsigned int outputFormat = 1;  // 0 raw AAC frames, 1 each frame behind a 7-byte ADTS header
    unsigned int inputFormat = FAAC_INPUT_32BIT;
};
using faacEncConfigurationPtr = faacEncConfiguration*;

struct faacEncoder;
using faacEncHandle = faacEncoder*;

// Opens an encoder for 1..6 or 8 channels at one of the AAC sampling rates (8000 .. 96000 Hz).
// inputSamples: the values (samples x channels) one faacEncEncode call takes at most;
// maxOutputBytes: the largest output of one call. Null when the format is not supported.
[[nodiscard]] faacEncHandle faacEncOpen(unsigned long sampleRate, unsigned int numChannels,
                                        unsigned long* inputSamples, unsigned long* maxOutputBytes);

// The encoder's configuration record; change it and hand it back with faacEncSetConfiguration.
faacEncConfigurationPtr faacEncGetCurrentConfiguration(faacEncHandle encoder);

// 1 when the configuration is accepted (the encoder is set up with it), 0 when refused; a
// refused configuration leaves the previous one in force.
[[nodiscard]] int faacEncSetConfiguration(faacEncHandle encoder, faacEncConfigurationPtr config);

// Takes samplesInput interleaved values (a whole number of sample frames, at most
// inputSamples) in the configured input format. samplesInput 0 flushes: keep calling with 0
// until the result is 0. Returns the bytes of at most one finished frame written to
// outputBuffer (0 while the encoder is still filling its delay), or -1 on error.
[[nodiscard]] int faacEncEncode(faacEncHandle encoder, const void* inputBuffer, unsigned int samplesInput,
                                unsigned char* outputBuffer, unsigned int bufferSize);

// Releases the encoder (null is allowed). Returns 0.
int faacEncClose(faacEncHandle encoder);

// Sets the two texts (identification, copyright; either pointer may be null) and returns
// FAAC_CFG_VERSION.
int faacEncGetVersion(char** faacIdString, char** faacCopyrightString);

// Why the last call on this encoder failed ("" when nothing failed).
const char* faacEncGetLastError(faacEncHandle encoder);

}  // namespace pl::faac
