// The analyser the control encodes with.
#include "controls/Ostrafen/encoder_seam.h"
#include "controls/Ostrafen/model/psy_analyser.h"

namespace pl::ostrafen {

std::unique_ptr<FrameAnalyser> makeFrameAnalyser() { return makePsyAnalyser(); }

}  // namespace pl::ostrafen
