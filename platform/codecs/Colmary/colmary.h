#pragma once

// The AC3 decoder control: decodes an AC-3 (or E-AC-3) file into a 16-bit PCM WAV file, more than
// two channels mixed down to stereo.

#include <string>

#include "platform/com/com.h"

namespace pl::colmary {

inline const char* const kProgId = "COLMARY.ColmaryCtrl.1";
inline const pl::com::Guid kClsid = pl::com::guid("{8B1C4E41-3F6A-4D2B-9E51-7A0C2D4F6B11}");
inline const pl::com::Guid kEventsIid = pl::com::guid("{8B1C4E43-3F6A-4D2B-9E51-7A0C2D4F6B11}");

// Member numbers of the dispatch interface.
constexpr pl::com::DispId kOutputFile = 1;   // property, text
constexpr pl::com::DispId kInputFile = 2;    // property, text
constexpr pl::com::DispId kDecode = 3;       // () -> long: 1, or -1 on failure
constexpr pl::com::DispId kDuration = 4;     // () -> single: seconds, 0 for a file it cannot decode
constexpr pl::com::DispId kCancel = 5;       // (): stops a running decode after its block
// Event: progress (percent: short), fired whenever the decoded percentage changes.
constexpr pl::com::DispId kEventProgress = 1;

struct IColmary : pl::com::IControl {
    static const pl::com::Guid& iid() {
        static const pl::com::Guid g = pl::com::guid("{8B1C4E42-3F6A-4D2B-9E51-7A0C2D4F6B11}");
        return g;
    }
    virtual std::string InputFile() = 0;
    virtual void SetInputFile(const std::string& path) = 0;
    virtual std::string OutputFile() = 0;
    virtual void SetOutputFile(const std::string& path) = 0;
    virtual int32_t Decode() = 0;
    virtual float Duration() = 0;
    virtual void Cancel() = 0;
};

}  // namespace pl::colmary
