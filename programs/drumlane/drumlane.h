#pragma once

#include <functional>

namespace pl::cutter {

class CutterSelect;

// The cutter program: its window with the recorder and the joiner, the recordings a run that
// ended unexpectedly left, and its end on a termination signal. `shown` runs once the window is
// up (a test's helper starts its work there). Returns the program's exit code.
int RunDrumlane(int argc, char** argv, const std::function<void(CutterSelect&)>& shown = {});

}  // namespace pl::cutter
