#pragma once

#include "engine/road/road.h"
#include "engine/shell/settings_catalogue.h"

// The converter windows' encoder settings as the conversion road takes them.
namespace pl::settings {

// Copies the window's AAC settings and APE, FLAC and Musepack levels into the road's settings;
// the rest of road is left as it is.
void CopyEncoderSettings(const AacSettings& aac, const EncoderLevels& levels, road::RoadSettings& road);

}  // namespace pl::settings
