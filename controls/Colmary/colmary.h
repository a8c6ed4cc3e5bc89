#pragma once

// The AC3 decoder control: decodes an AC-3 (or E-AC-3) file into a 16-bit PCM WAV file, more than
// two channels mixed down to stereo.

#include "controls/common/decoder_interface.h"

namespace pl::colmary {

inline const char* const kProgId = "COLMARY.ColmaryCtrl.1";
inline const pl::com::Guid kClsid = pl::com::guid("{8B1C4E41-3F6A-4D2B-9E51-7A0C2D4F6B11}");
inline const pl::com::Guid kEventsIid = pl::com::guid("{8B1C4E43-3F6A-4D2B-9E51-7A0C2D4F6B11}");

// Member numbers of the dispatch interface.
constexpr pl::com::DispId kOutputFile = 1;   // property
constexpr pl::com::DispId kInputFile = 2;    // property
constexpr pl::com::DispId kDecode = 3;
constexpr pl::com::DispId kDuration = 4;
constexpr pl::com::DispId kCancel = 5;
// Event: progress (percent: short).
constexpr pl::com::DispId kEventProgress = 1;

struct IColmary : pl::codecs::IDecoderControl {
    static const pl::com::Guid& iid() {
        static const pl::com::Guid g = pl::com::guid("{8B1C4E42-3F6A-4D2B-9E51-7A0C2D4F6B11}");
        return g;
    }
};

}  // namespace pl::colmary
