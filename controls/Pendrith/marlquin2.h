#pragma once

// The MP4 AAC decoder control: decodes the AAC track of an MP4 file (.m4a) into a 16-bit PCM WAV
// file.

#include "controls/common/decoder_interface.h"

namespace pl::marlquin2 {

inline const char* const kProgId = "MARLQUIN2.Marlquin2Ctrl.1";
inline const pl::com::Guid kClsid = pl::com::guid("{8B1C4E31-3F6A-4D2B-9E51-7A0C2D4F6B11}");
inline const pl::com::Guid kEventsIid = pl::com::guid("{8B1C4E33-3F6A-4D2B-9E51-7A0C2D4F6B11}");

// Member numbers of the dispatch interface.
constexpr pl::com::DispId kInputFile = 1;    // property
constexpr pl::com::DispId kOutputFile = 2;   // property
constexpr pl::com::DispId kDuration = 3;
constexpr pl::com::DispId kCancel = 4;
constexpr pl::com::DispId kDecode = 5;
// Event: progress (percent: short).
constexpr pl::com::DispId kEventProgress = 1;

struct IMarlquin2 : pl::codecs::IDecoderControl {
    static const pl::com::Guid& iid() {
        static const pl::com::Guid g = pl::com::guid("{8B1C4E32-3F6A-4D2B-9E51-7A0C2D4F6B11}");
        return g;
    }
};

}  // namespace pl::marlquin2
