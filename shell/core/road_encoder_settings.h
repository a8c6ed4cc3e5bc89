#pragma once

#include "converter/road/road.h"
#include "shell/core/settings_catalogue.h"

// The converter windows' encoder settings as the conversion road takes them.
namespace pl::settings {

// Copies the AAC settings and the module-wide APE, FLAC and Musepack levels
// (shell/core/product.h) into the road's settings; the rest of road is left as it is.
void CopyEncoderSettings(const AacSettings& aac, road::RoadSettings& road);

}  // namespace pl::settings
