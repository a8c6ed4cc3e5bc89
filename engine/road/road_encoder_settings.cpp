/*
 * Carries a converter window's encoder choices into the road's settings by plain assignment. No
 * value is checked, clamped or converted here, so the road gets each one exactly as the caller
 * holds it.
 */
#include "engine/road/road_encoder_settings.h"

namespace pl::settings {

void CopyEncoderSettings(const AacSettings& aac, const EncoderLevels& levels, road::RoadSettings& road) {
    road.aacQuality = aac.quality;
    road.aacQualityRate = aac.qualityRate;
    road.aacBitRate = aac.bitRate;
    road.aacProfile = aac.profile;
    road.aacBandwidth = aac.bandwidth;
    road.aacAdts = aac.adts;
    road.aacTns = aac.tns;
    road.aacLfe = aac.lfe;
    road.aacMidSide = aac.midSide;
    road.apeCompressionLevel = levels.apeCompressionLevel;
    road.flacCompressionLevel = levels.flacCompressionLevel;
    road.mpcQuality = levels.mpcQuality;
}

}  // namespace pl::settings
