#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "platform/audio/audio_file_reader.h"

namespace pl {
class JobTempFolder;
}

// The cutter's document: one audio file, decoded once into a private temporary 16-bit PCM WAV
// while the peaks of the waveform are gathered from the same blocks. From then on the reader
// reads only that WAV, so playing, seeking and saving work on plain PCM whatever the input was.
//
// Thread model: everything runs on the window thread. An open is a long job that hands each
// whole percentage to an OpenObserver, which shows it and pumps events; a Cancel click arrives
// there re-entrantly and clears the KeepRunning flag, which the decode loop tests before every
// block; the document is then the beginning decoded so far.
namespace pl::cutter {

// The one cancel flag of the cutter's long jobs: true while a job may go on.
using KeepRunningFlag = std::atomic<bool>;

enum class OpenStatus {
    Opened,
    Unreadable,   // no audio that the reader can decode, or no samples in it
    TempFailed,   // the private temporary folder or file could not be made
    WriteFailed,  // writing the decoded copy failed (a full disk, say)
    ReadFailed,   // decoding stopped on damaged data before the end
    Cancelled,    // cancelled before any audio was decoded: nothing stays open
};
const char* OpenStatusText(OpenStatus status);

class OpenObserver {
public:
    virtual ~OpenObserver() = default;
    // Called when the shown whole percentage changes (1..100); shows it and pumps events.
    virtual void Progress(int percent) = 0;
};

// The peak scan: one scan counter over the whole file; a peak every `step` counts, taken from
// the first value of every second pair of values of a block (the first channel of a stereo
// block; every second sample of a mono one, so mono counts at half speed).
class PeakScanner {
public:
    explicit PeakScanner(int64_t step) : step_(step < 1 ? 1 : step) {}
    // step = length / 8000 rounded (halves to even), at least 1.
    static int64_t StepFor(int64_t length);
    void Scan(std::span<const int16_t> block, std::vector<int32_t>& peaks);

private:
    int64_t step_;
    int64_t counter_ = 0;
};

class CutDocument {
public:
    explicit CutDocument(KeepRunningFlag& keepRunning);
    ~CutDocument();
    CutDocument(const CutDocument&) = delete;
    CutDocument& operator=(const CutDocument&) = delete;

    // Closes what is open, then decodes path into a fresh file of the document's private
    // temporary folder and reopens the reader on it. A Cancel during the decode opens the part
    // decoded so far (Opened, shorter than the file). Anything but Opened leaves the document
    // closed (LastError() says why) and its temporary file removed.
    [[nodiscard]] OpenStatus Open(const std::string& path, OpenObserver* observer);
    // A recording that already is a PCM WAV: scanned, not copied; the reader stays on it.
    [[nodiscard]] OpenStatus OpenRecording(const std::string& wavPath, OpenObserver* observer);
    // Back to no document; the temporary copy is deleted.
    void Close();

    bool IsOpen() const { return open_; }
    const std::string& CurrentFile() const { return currentFile_; }
    // The WAV file the reader reads (the temporary copy, or the recording itself).
    const std::string& TempWavFile() const { return tempWav_; }
    int64_t TotalSamples() const { return totalSamples_; }
    int32_t FileSampleRate() const { return sampleRate_; }
    int ChannelCount() const { return channels_; }
    int64_t DurationSeconds() const { return durationSeconds_; }
    // The original file's format description.
    const std::string& FormatString() const { return formatString_; }
    // One element (0) while closed.
    const std::vector<int32_t>& Peaks() const { return peaks_; }
    const std::string& LastError() const { return error_; }

    // The reader on the document's WAV, for playing and saving; closed while no document is open.
    audio::AudioFileReader& Reader() { return reader_; }

private:
    OpenStatus fail(OpenStatus status, const std::string& why);
    OpenStatus finish();
    void dropTemp();

    KeepRunningFlag& keepRunning_;
    audio::AudioFileReader reader_;
    std::unique_ptr<JobTempFolder> temp_;
    bool ownsTemp_ = false;
    bool open_ = false;
    std::string currentFile_, tempWav_, formatString_, error_;
    int64_t totalSamples_ = 0;
    int32_t sampleRate_ = 0;
    int channels_ = 0;
    int64_t durationSeconds_ = 0;
    std::vector<int32_t> peaks_{0};
};

}  // namespace pl::cutter
