#pragma once

// The M4A/ALAC decoder control as hosts see it: created by ProgID, called through IPerrowit or
// by DISPID, its progress arriving as event kEventProgression.

#include <string>

#include "platform/com/com.h"

namespace pl::perrowit {

inline const char* const kProgId = "PERROWIT.PerrowitCtrl.1";
inline const pl::com::Guid kLibId = pl::com::guid("{F4910ED8-B47E-45D9-A198-BCEE357F49A0}");
inline const pl::com::Guid kClsid = pl::com::guid("{1D45275A-BC14-4895-A248-BD29203C246F}");
inline const pl::com::Guid kEventsIid = pl::com::guid("{865D20FD-F231-43F3-9D24-3B067143DC2D}");
inline const pl::com::Guid kPropPageClsid = pl::com::guid("{31315407-D66C-4425-A652-5BCC67B28E1C}");

// DISPIDs of _DPerrowit.
constexpr pl::com::DispId kDispIsAlac = 1;
constexpr pl::com::DispId kDispDecodeFile = 2;
constexpr pl::com::DispId kDispGetInfos = 3;
constexpr pl::com::DispId kDispCancel = 4;

// Progression (long, long): first the PCM bytes written so far, second the total bytes the
// WAV header announces. Fired once with (0, 0) before the first packet, then after each packet.
constexpr pl::com::DispId kEventProgression = 2;

struct IPerrowit : pl::com::IControl {
    static const pl::com::Guid& iid() {
        static const pl::com::Guid g = pl::com::guid("{36DB2619-85D7-42C2-A33A-C998A9EF3FC3}");
        return g;
    }
    // 1 for an M4A file holding ALAC, 100 for one holding AAC, 0 for anything else.
    virtual int32_t isAlac(const std::string& inFile) = 0;
    // 1 when every packet was decoded and written to the PCM WAV file outFile; 0 otherwise
    // (cancelled included), with the reason in the frame's error info (takeErrorInfo) and no
    // file left at outFile.
    virtual int32_t decodeFile(const std::string& inFile, const std::string& outFile) = 0;
    // Whole seconds, Hz, bits, channels; all four untouched when the file cannot be read.
    virtual void getInfos(const std::string& inFile, int32_t& duration, int32_t& sample_rate,
                          int32_t& sample_size, int32_t& channels) = 0;
    // Stops a running decodeFile before its next packet.
    virtual void cancel() = 0;
};

}  // namespace pl::perrowit
