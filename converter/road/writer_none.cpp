#include "converter/road/defaults.h"

namespace pl::road {

// This build has no audio file writer: the encoders that need one fail cleanly.
std::unique_ptr<PcmWriter> makeDefaultWriter() { return nullptr; }

}  // namespace pl::road
