#pragma once

// The AAC decoder control: decodes an AAC file (ADTS, ADIF or MP4) into a 16-bit PCM WAV file.

#include "controls/common/decoder_interface.h"

namespace pl::marlquin {

inline const char* const kProgId = "MARLQUIN.MarlquinCtrl.1";
inline const pl::com::Guid kClsid = pl::com::guid("{8B1C4E21-3F6A-4D2B-9E51-7A0C2D4F6B11}");
inline const pl::com::Guid kEventsIid = pl::com::guid("{8B1C4E23-3F6A-4D2B-9E51-7A0C2D4F6B11}");

// Member numbers of the dispatch interface.
constexpr pl::com::DispId kInputFile = 1;    // property
constexpr pl::com::DispId kOutputFile = 2;   // property
constexpr pl::com::DispId kDecode = 3;
constexpr pl::com::DispId kDuration = 6;
constexpr pl::com::DispId kIsMp4 = 7;
constexpr pl::com::DispId kCancel = 8;
// Event: progress (percent: short).
constexpr pl::com::DispId kEventProgress = 1;

struct IMarlquin : pl::codecs::IDecoderControl {
    static const pl::com::Guid& iid() {
        static const pl::com::Guid g = pl::com::guid("{8B1C4E22-3F6A-4D2B-9E51-7A0C2D4F6B11}");
        return g;
    }
    // True when the input is an MP4 container.
    virtual bool IsMP4() = 0;
};

}  // namespace pl::marlquin
