#pragma once

// Joining files: the audio of every listed file, in list order, appended into one new file in
// the writer's format, at the sample rate and channel count of the first file (the reader
// converts the others). Runs on the caller's thread, one block of one second at a time; the
// progress callback is where the window pumps its events, and where a Cancel click sets the flag.

#include "platform/audio/audio_file_writer.h"

#include "platform/cancel/cancel_flag.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

namespace pl::cutter {

enum class JoinStatus {
    Ok,
    SkippedMissing,   // joined; rows whose file no longer exists were left out (named in detail)
    TooFewFiles,      // fewer than two files: nothing to join
    OutputIsAnInput,  // the output would overwrite one of the files to join
    MissingFile,      // none of the listed files exists any more
    UnreadableFile,   // a listed file holds no audio the reader can decode, or fails partway
    CannotWrite,      // the output cannot be created in the writer's format
    WriteFailed,      // writing failed partway (disk full, encoder failure)
    Cancelled,
};
[[nodiscard]] const char* joinStatusText(JoinStatus status);

struct JoinResult {
    JoinStatus status = JoinStatus::Ok;
    std::string detail;  // the file concerned (the skipped ones), or the writer's reason
    int64_t samples = 0; // samples per channel written
    std::string written = {}; // the file written: the chosen name, or the next free one when
                              // another file took that name while the join ran
    [[nodiscard]] bool ok() const { return status == JoinStatus::Ok || status == JoinStatus::SkippedMissing; }
    // The status text with its detail, for a message box.
    [[nodiscard]] std::string message() const;
};

struct JoinProgress {
    int file = 0;          // 0-based row being joined
    int files = 0;         // rows in the join
    double percent = 0;    // of this file, 0..100
};

// The rows as the window holds them when the join reaches them: moving rows that are still
// ahead changes the order they are joined in. The count is fixed when the join starts.
using RowPath = std::function<std::string(int row)>;

// Checks every row first (each decodes and is not the output; a row whose file no longer exists
// is skipped), then writes the output through `writer`, whose format the window has chosen. A
// file at the output's name when the join starts is replaced (the save dialog asked); one that
// takes the name while the join runs is not. A
// failed join removes what it wrote, so no file is left that looks complete; a cancelled one
// keeps the blocks written so far, in a closed file.
[[nodiscard]] JoinResult joinFiles(int rows, const RowPath& rowPath, const std::string& output,
                                   pl::audio::AudioFileWriter& writer, const pl::CancelFlag& cancel,
                                   const std::function<void(const JoinProgress&)>& progress = {});

}  // namespace pl::cutter
