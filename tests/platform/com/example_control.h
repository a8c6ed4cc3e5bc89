#pragma once

// A small control on the frame, used by the frame's tests and as the pattern for real controls.

#include <string>

#include "platform/com/com.h"

namespace pl::example {

inline const char* const kProgId = "PLEXAMPLE.ExampleCtrl.1";
inline const pl::com::Guid kClsid = pl::com::guid("{3F2A8C51-6D0E-4B7A-9C14-0E5D2B7A9F60}");
inline const pl::com::Guid kEventsIid = pl::com::guid("{3F2A8C53-6D0E-4B7A-9C14-0E5D2B7A9F60}");
inline const pl::com::Guid kPropPageClsid = pl::com::guid("{3F2A8C54-6D0E-4B7A-9C14-0E5D2B7A9F60}");
constexpr pl::com::DispId kEventProgress = 1;  // (long total, long done)

struct IExample : pl::com::IControl {
    static const pl::com::Guid& iid() {
        static const pl::com::Guid g = pl::com::guid("{3F2A8C52-6D0E-4B7A-9C14-0E5D2B7A9F60}");
        return g;
    }
    virtual int32_t add(int32_t a, int32_t b) = 0;                       // 1
    virtual void exchange(int32_t& number, std::string& text) = 0;       // 2: doubles, appends "!"
    virtual int32_t run(int32_t frames) = 0;                             // 3: frames done
    virtual void cancel() = 0;                                           // 4
    virtual std::string name() = 0;                                      // 5, property "Name"
    virtual void setName(const std::string& name) = 0;
};

}  // namespace pl::example
