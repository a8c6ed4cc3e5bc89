#pragma once

// The FLAC encoder control as hosts see it: its identities and typed dispatch interface.

#include <string>

#include "platform/com/com.h"

namespace pl::wendsley_encoder {

inline const char* const kProgId = "WENDSLEY_ENCODER.Wendsley_EncoderCtrl.1";
inline const pl::com::Guid kClsid = pl::com::guid("{9058CC2A-EE5F-40BF-AE61-325A8E94C54E}");
inline const pl::com::Guid kLibId = pl::com::guid("{5C7DDA15-C6CA-449D-9098-B245024D3922}");
inline const pl::com::Guid kEventsIid = pl::com::guid("{62892FCB-5FE0-44AB-A4D5-E172F8CE1354}");
inline const pl::com::Guid kPropPageClsid = pl::com::guid("{91A32A5B-0091-4734-B43B-B366BDA6C0A8}");

// Member numbers of _DWendsley_Encoder.
constexpr pl::com::DispId kDispEncode = 1;
// _DWendsley_EncoderEvents: Conversion(short percent).
constexpr pl::com::DispId kEventConversion = 1;

struct IWendsleyEncoder : pl::com::IControl {
    static const pl::com::Guid& iid() {
        static const pl::com::Guid g = pl::com::guid("{1AFA8096-08D8-4FAE-9CF2-EB944F444F76}");
        return g;
    }
    // Encodes a PCM WAV file into a FLAC file at level 0..8; 1 when done, 0 on failure (nothing is
    // then left at the output's name). The encoding runs to its end: there is no cancel.
    virtual int32_t Encode(const std::string& inputWav, const std::string& outputFlac, int16_t level) = 0;
};

}  // namespace pl::wendsley_encoder
