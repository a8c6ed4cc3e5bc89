/*
 * Fixes the contract between the AAC encoder control and its hosts: the identifiers it is found
 * by, the numbers its members are called by, and an abstract interface for typed calls. A host
 * names the source and destination through the setters, as the conversion call itself takes no
 * paths. Methods and events are numbered separately, so the number 1 occurs in both.
 */
#pragma once

// The AAC encoder control as hosts see it: its identities and typed dispatch interface.

#include <string>

#include "platform/com/com.h"

namespace pl::gorsemont {

inline const char* const kProgId = "GORSEMONTACTIVEX.GorsemontactiveXCtrl.1";
inline const pl::com::Guid kClsid = pl::com::guid("{6EBB63B9-8A65-4A52-9663-959E7D9AA449}");
inline const pl::com::Guid kLibId = pl::com::guid("{412F6C66-055A-45B4-9B90-68D759F1A1CC}");
inline const pl::com::Guid kEventsIid = pl::com::guid("{21D10ABF-9077-4CFE-8B83-79567AA75BC6}");
inline const pl::com::Guid kPropPageClsid = pl::com::guid("{40AA30DE-3062-4BD7-992D-C34D99150051}");

// Member numbers of _DGorsemontactiveX.
constexpr pl::com::DispId kDispSourceFile = 1;
// Hosts that call by number depend on these values, so a new member needs a new number and
// existing ones must stay.
constexpr pl::com::DispId kDispDestFile = 2;
constexpr pl::com::DispId kDispFaacGetVersion = 3;
constexpr pl::com::DispId kDispConvert = 4;
constexpr pl::com::DispId kDispFaacConfig = 5;
constexpr pl::com::DispId kDispCancelConvert = 6;
constexpr pl::com::DispId kDispFaacInit = 7;
// _DGorsemontactiveXEvents: Conversion(long Read, long Total), bytes of the source.
constexpr pl::com::DispId kEventConversion = 1;

struct IGorsemont : pl::com::IControl {
    static const pl::com::Guid& iid() {
        // Parsed from text once, on the first call; later calls return the same object.
        static const pl::com::Guid g = pl::com::guid("{E7B62CF3-6210-474E-98E2-7C8A814E23D9}");
        return g;
    }
    virtual std::string SourceFile() = 0;
    virtual void setSourceFile(const std::string& path) = 0;
    virtual std::string DestFile() = 0;
    virtual void setDestFile(const std::string& path) = 0;
    virtual std::string FaacGetVersion() = 0;
    virtual void Convert() = 0;
    // Neighbouring arguments share types, so swapping two of them, such as Bandwith and Bitrate,
    // still compiles.
    virtual int16_t FaacConfig(bool MidSide, bool UseLFE, int16_t OutputFormat, int16_t MpegVersion,
                               int16_t AacObjectType, int32_t Bandwith, int32_t Bitrate, bool UseTns,
                               int32_t QuantQual) = 0;
    virtual void CancelConvert() = 0;
    virtual int32_t FaacInit(int32_t SampleRate, int16_t NumChan) = 0;
};

}  // namespace pl::gorsemont
