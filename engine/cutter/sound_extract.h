#pragma once

// Writing the sound track of a video file (or any file the reader decodes) into a new audio
// file, in the writer's format. No widgets: the window asks for the paths, shows the progress
// and pumps its events in the progress callback, where Cancel clears the flag.

#include "engine/cutter/part_saver.h"

#include <atomic>
#include <functional>
#include <string>

namespace pl::cutter {

// source is open on the input. Blocks of one second's values (rate × channels samples); Cancel
// ends the copy after the current block and keeps the shorter file, complete and closed. A
// failure removes what was written; an output that is the input itself is refused.
[[nodiscard]] SaveResult ExtractSound(PartSource& source, const std::string& input, const std::string& output,
                                      PartSink& sink, std::atomic<bool>& keepRunning,
                                      const std::function<void(const SaveProgress&)>& progress = {});

}  // namespace pl::cutter
