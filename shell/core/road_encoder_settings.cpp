/*
 * Gathers the AAC settings and the three shared levels into the road's settings. The levels are
 * read at the moment of the call, so one changed later needs another call to reach the road.
 */
#include "shell/core/road_encoder_settings.h"

#include "shell/core/product.h"

namespace pl::settings {

void CopyEncoderSettings(const AacSettings& aac, road::RoadSettings& road) {
    road.aacQuality = aac.quality;
    road.aacQualityRate = aac.qualityRate;
    road.aacBitRate = aac.bitRate;
    road.aacProfile = aac.profile;
    road.aacBandwidth = aac.bandwidth;
    road.aacAdts = aac.adts;
    road.aacTns = aac.tns;
    road.aacLfe = aac.lfe;
    road.aacMidSide = aac.midSide;
    road.apeCompressionLevel = ApeCompressionLevel;
    road.flacCompressionLevel = FlacCompressionLevel;
    road.mpcQuality = MpcQuality;
}

}  // namespace pl::settings
