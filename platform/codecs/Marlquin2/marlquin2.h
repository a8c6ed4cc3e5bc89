#pragma once

// The MP4 AAC decoder control: decodes the AAC track of an MP4 file (.m4a) into a 16-bit PCM WAV
// file.

#include <string>

#include "platform/com/com.h"

namespace pl::marlquin2 {

inline const char* const kProgId = "MARLQUIN2.Marlquin2Ctrl.1";
inline const pl::com::Guid kClsid = pl::com::guid("{8B1C4E31-3F6A-4D2B-9E51-7A0C2D4F6B11}");
inline const pl::com::Guid kEventsIid = pl::com::guid("{8B1C4E33-3F6A-4D2B-9E51-7A0C2D4F6B11}");

// Member numbers of the dispatch interface.
constexpr pl::com::DispId kInputFile = 1;    // property, text
constexpr pl::com::DispId kOutputFile = 2;   // property, text
constexpr pl::com::DispId kDuration = 3;     // () -> single: seconds, 0 for a file it cannot decode
constexpr pl::com::DispId kCancel = 4;       // (): stops a running decode after its block
constexpr pl::com::DispId kDecode = 5;       // () -> long: 1, or -1 on failure
// Event: progress (percent: short), fired whenever the decoded percentage changes.
constexpr pl::com::DispId kEventProgress = 1;

struct IMarlquin2 : pl::com::IControl {
    static const pl::com::Guid& iid() {
        static const pl::com::Guid g = pl::com::guid("{8B1C4E32-3F6A-4D2B-9E51-7A0C2D4F6B11}");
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

}  // namespace pl::marlquin2
