/*
 * Opens audio for cutting, either by decoding a file to a temporary WAV or by scanning a recording
 * in place. Both ways start with Close and a raised KeepRunning flag, gather peaks in the same
 * block loop, and end in finish or fail, which lower the flag again. finish takes length, rate and
 * channels from the WAV rather than from the source, so they match what was really written.
 */
#include "engine/cutter/cut_document.h"

#include "engine/cutter/time_text.h"
#include "platform/audio/audio_file_writer.h"
#include "platform/temp/job_temp.h"
#include "platform/text/rounding.h"

#include <cstdlib>
#include <exception>

namespace pl::cutter {

const char* OpenStatusText(OpenStatus status) {
    switch (status) {
    case OpenStatus::Opened: return "opened";
    case OpenStatus::Unreadable: return "the file holds no audio that can be read";
    case OpenStatus::TempFailed: return "the temporary copy could not be created";
    case OpenStatus::WriteFailed: return "the temporary copy could not be written";
    case OpenStatus::ReadFailed: return "the file could not be read to its end";
    case OpenStatus::Cancelled: return "opening was cancelled";
    }
    return "unknown";
}

// A length of 20000 gives 2.5, which rounds to 2; 3000 gives 0.375, which rounds to 0 and is
// raised to 1, since Scan takes a remainder by the step.
int64_t PeakScanner::StepFor(int64_t length) {
    const int64_t step = RoundHalfEven(static_cast<double>(length) / 8000);
    return step < 1 ? 1 : step;
}

void PeakScanner::Scan(std::span<const int16_t> block, std::vector<int32_t>& peaks) {
    // The counter runs once for every i with 2i inside the block; only every step-th count takes
    // a peak, so jump straight from one of those to the next.
    const int64_t counts = static_cast<int64_t>((block.size() + 1) / 2);
    // counter_ carries the position over block borders, so the spacing of peaks does not depend on
    // block size. With step 3, counter 4 and 10 values there are 5 counts; into is 1, i starts at
    // 2 and block[4] becomes the peak for count 6. The counter then stands at 9, and the next
    // block gives a peak at once.
    const int64_t into = counter_ % step_;
    for (int64_t i = into == 0 ? 0 : step_ - into; i < counts; i += step_) {
        int32_t v = block[static_cast<std::size_t>(2 * i)];
        // Without this the lowest value would give a peak of 32768; this way no peak exceeds
        // 32767.
        if (v == -32768) v = -32665;
        peaks.push_back(v < 0 ? -v : v);
    }
    counter_ += counts;
}

CutDocument::CutDocument(KeepRunningFlag& keepRunning) : keepRunning_(keepRunning) {}

CutDocument::~CutDocument() { Close(); }

OpenStatus CutDocument::fail(OpenStatus status, const std::string& why) {
    Close();
    // Set after Close, which empties error_. An empty reason falls back to the text of the status.
    error_ = why.empty() ? std::string(OpenStatusText(status)) : why;
    keepRunning_ = false;
    return status;
}

void CutDocument::dropTemp() {
    // A recording is not owned, so its path is forgotten but the user's file stays. The folder in
    // temp_ is kept for the next Open.
    if (ownsTemp_ && temp_ && !tempWav_.empty()) temp_->remove(tempWav_);
    ownsTemp_ = false;
    tempWav_.clear();
}

void CutDocument::Close() {
    // The reader lets go of the WAV before dropTemp deletes it; Windows, for one, normally refuses
    // to delete an open file.
    reader_.Close();
    dropTemp();
    open_ = false;
    currentFile_.clear();
    formatString_.clear();
    totalSamples_ = 0;
    sampleRate_ = 0;
    channels_ = 0;
    durationSeconds_ = 0;
    peaks_.assign(1, 0);
    error_.clear();
}

OpenStatus CutDocument::finish() {
    if (!reader_.OpenRead(tempWav_)) return fail(OpenStatus::ReadFailed, reader_.ErrorText());
    totalSamples_ = reader_.Length();
    // A header that promised samples the decoder never delivered leaves nothing to cut.
    if (totalSamples_ <= 0) return fail(OpenStatus::Unreadable, "");
    sampleRate_ = reader_.SamplesPerSec();
    channels_ = reader_.ChannelCount();
    durationSeconds_ = totalSamples_ > 0 ? SampleToSeconde(totalSamples_, sampleRate_) : 0;
    if (peaks_.empty()) peaks_.assign(1, 0);
    open_ = true;
    keepRunning_ = false;
    return OpenStatus::Opened;
}

namespace {

// The shared decode and scan loop; writer may be null (a recording is scanned only).
struct ScanResult {
    bool writeFailed = false;
    bool readFailed = false;
    std::string error;
};

// Needs an opened source and a length above zero, which is the divisor for the percentage. When
// neither failure flag is set, the source ended or the job was cancelled; the caller tells these
// apart by keepRunning.
ScanResult ScanBlocks(audio::AudioFileReader& src, audio::AudioFileWriter* writer, int64_t length,
                      KeepRunningFlag& keepRunning, OpenObserver* observer, std::vector<int32_t>& peaks) {
    ScanResult result;
    const int rate = src.PCMSampleRate();
    const int channels = src.ChannelCount();
    PeakScanner scanner(PeakScanner::StepFor(length));
    peaks.clear();
    double position = 0;
    int shown = 0;
    while (keepRunning) {
        const std::vector<int16_t> block = src.ReadArray(rate);
        if (block.empty()) break;
        if (writer && !writer->WriteArray(block)) {
            result.writeFailed = true;
            result.error = writer->LastError();
            return result;
        }
        position += static_cast<double>(block.size()) / channels;
        // The announced length can be too small, so the position is capped to keep the percentage
        // at 100 or below.
        if (position > static_cast<double>(length)) position = static_cast<double>(length);
        scanner.Scan(block, peaks);
        int percent = static_cast<int>(RoundHalfEven(position / static_cast<double>(length) * 100));
        // 500 of 200000 samples is 0.25 percent and rounds to 0; showing 1 instead makes the first
        // block report at once, as shown starts at 0.
        if (percent == 0) percent = 1;
        if (percent != shown) {
            shown = percent;
            // The observer may clear keepRunning in this call; the block in hand is already
            // written and scanned, and the loop then stops before the next read.
            if (observer) observer->Progress(percent);
        }
    }
    // After a cancel a reader error is ignored, so the part decoded so far can still be opened.
    if (src.Status() < 0 && keepRunning) {
        result.readFailed = true;
        result.error = src.ErrorText();
    }
    return result;
}

}  // namespace

OpenStatus CutDocument::Open(const std::string& path, OpenObserver* observer) {
    Close();
    keepRunning_ = true;
    audio::AudioFileReader src;
    src.WMASupport(true);
    if (!src.OpenRead(path)) return fail(OpenStatus::Unreadable, src.ErrorText());
    const int64_t length = src.Length();
    if (length <= 0 || src.PCMSampleRate() <= 0 || src.ChannelCount() <= 0)
        return fail(OpenStatus::Unreadable, "");
    currentFile_ = path;
    formatString_ = src.FormatString();

    try {
        // Made on the first Open and reused by later ones.
        if (!temp_) temp_ = std::make_unique<JobTempFolder>("drumlane");
        tempWav_ = temp_->createFile("tempCut", ".wav").string();
        // Set only once the file exists, so a failed createFile leaves dropTemp nothing to remove.
        ownsTemp_ = true;
    } catch (const std::exception& e) {
        return fail(OpenStatus::TempFailed, e.what());
    }

    bool cancelled = false;
    {
        // The inner block ends the writer's life before finish opens the same file for reading.
        audio::AudioFileWriter writer;
        if (!writer.SetFormatPCM(src.PCMSampleRate(), src.ChannelCount(), 16) || !writer.OpenWrite(tempWav_))
            return fail(OpenStatus::WriteFailed, writer.LastError());
        const ScanResult r = ScanBlocks(src, &writer, length, keepRunning_, observer, peaks_);
        if (r.writeFailed) {
            // Abort comes before fail, because fail deletes the file being written.
            writer.Abort();
            return fail(OpenStatus::WriteFailed, r.error);
        }
        if (r.readFailed) {
            writer.Abort();
            return fail(OpenStatus::ReadFailed, r.error);
        }
        // A Cancel keeps what was decoded so far: the document is the file's beginning, and its
        // length and duration say how much of it that is.
        cancelled = !keepRunning_;
        if (!writer.Close()) return fail(OpenStatus::WriteFailed, writer.LastError());
    }
    src.Close();
    // finish clears KeepRunning whatever its outcome, which is why cancelled was read before this
    // call.
    const OpenStatus status = finish();
    // Cancelled before a single sample reached the copy: nothing to show.
    if (cancelled && status == OpenStatus::Unreadable) return fail(OpenStatus::Cancelled, "");
    return status;
}

OpenStatus CutDocument::OpenRecording(const std::string& wavPath, OpenObserver* observer) {
    Close();
    keepRunning_ = true;
    if (!reader_.OpenRead(wavPath)) return fail(OpenStatus::Unreadable, reader_.ErrorText());
    const int64_t length = reader_.Length();
    if (length <= 0) return fail(OpenStatus::Unreadable, "");
    // tempWav_ names the recording itself so that finish reopens it; ownsTemp_ stays false so that
    // Close does not delete it.
    currentFile_ = tempWav_ = wavPath;
    ownsTemp_ = false;
    formatString_ = reader_.FormatString();
    // A recording is not cancelled: the scan runs to the end.
    const ScanResult r = ScanBlocks(reader_, nullptr, length, keepRunning_, observer, peaks_);
    if (r.readFailed) return fail(OpenStatus::ReadFailed, r.error);
    // Reopened, so playing and saving start from the first sample.
    reader_.Close();
    return finish();
}

}  // namespace pl::cutter
