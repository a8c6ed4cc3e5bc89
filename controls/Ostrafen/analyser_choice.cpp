// The analyser the control encodes with.
#include "controls/Ostrafen/encoder_seam.h"
#include "controls/Ostrafen/simple_analyser.h"

namespace pl::ostrafen {

std::unique_ptr<FrameAnalyser> makeFrameAnalyser() { return makeSimpleAnalyser(); }

}  // namespace pl::ostrafen
