#pragma once

// The Musepack encoder control as hosts see it: its identities and typed dispatch interface.

#include <string>

#include "platform/com/com.h"

namespace pl::ostrafen {

inline const char* const kProgId = "OSTRAFEN.OstrafenCtrl.1";
inline const pl::com::Guid kClsid = pl::com::guid("{410112FD-9BAA-47A6-8498-567207484756}");
inline const pl::com::Guid kLibId = pl::com::guid("{AC607691-11DC-43DD-A608-B4870CDB64DA}");
inline const pl::com::Guid kEventsIid = pl::com::guid("{8509B577-18F9-4BAF-92AF-38B9F417792E}");
inline const pl::com::Guid kPropPageClsid = pl::com::guid("{F7A44392-5B87-4A52-866D-8B5EE1B8323E}");

// Member numbers of _DOstrafen.
constexpr pl::com::DispId kDispEncodeFile = 1;
constexpr pl::com::DispId kDispSetQuality = 3;
constexpr pl::com::DispId kDispCancel = 4;
// _DOstrafenEvents: Progression(long total, long done), samples per channel.
constexpr pl::com::DispId kEventProgression = 2;

struct IOstrafen : pl::com::IControl {
    static const pl::com::Guid& iid() {
        static const pl::com::Guid g = pl::com::guid("{1F141849-B292-44C4-B619-BFE08D8039D1}");
        return g;
    }
    // 1 when a stream was written, and after a cancel; 0 when it failed and wrote nothing, or
    // when the input's decoder program stopped sending audio while it ran (the stream of what it
    // sent is kept); the reason is in the frame's error info.
    virtual int32_t encodeFile(const std::string& inFile, const std::string& outFile) = 0;
    virtual void setQuality(int32_t inQuality) = 0;
    virtual void cancel() = 0;
};

}  // namespace pl::ostrafen
