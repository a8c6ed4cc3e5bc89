#pragma once

// The Musepack decoder control as hosts see it: its identities and typed dispatch interface.

#include <string>

#include "platform/com/com.h"

namespace pl::lindquar {

inline const char* const kProgId = "LINDQUAR.LindquarCtrl.1";
inline const pl::com::Guid kClsid = pl::com::guid("{E5A6298C-41C2-47EC-A806-978B89710F44}");
inline const pl::com::Guid kLibId = pl::com::guid("{A589B91D-5496-4B4B-A603-B10E1D6532B9}");
inline const pl::com::Guid kEventsIid = pl::com::guid("{076E4C2D-B462-4F9C-AB8E-88C62C421E7C}");
inline const pl::com::Guid kPropPageClsid = pl::com::guid("{97F44E1A-A58A-453C-B38E-E1F6E90D76F3}");

// Member numbers of _DLindquar.
constexpr pl::com::DispId kDispDecodeFile = 1;
constexpr pl::com::DispId kDispCancel = 2;
constexpr pl::com::DispId kDispGetDuration = 3;
// _DLindquarEvents: progression(long total, long done), samples per channel.
constexpr pl::com::DispId kEventProgression = 1;

struct ILindquar : pl::com::IControl {
    static const pl::com::Guid& iid() {
        static const pl::com::Guid g = pl::com::guid("{8BA7D132-CD52-48EC-ABD1-936ADBEC7137}");
        return g;
    }
    virtual int32_t decodeFile(const std::string& inFile, const std::string& outFile) = 0;
    virtual void cancel() = 0;
    virtual int32_t getDuration(const std::string& inFile) = 0;
};

}  // namespace pl::lindquar
