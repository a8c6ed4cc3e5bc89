#pragma once

// The AAC decoder control: decodes an AAC file (ADTS, ADIF or MP4) into a 16-bit PCM WAV file.

#include <string>

#include "platform/com/com.h"

namespace pl::marlquin {

inline const char* const kProgId = "MARLQUIN.MarlquinCtrl.1";
inline const pl::com::Guid kClsid = pl::com::guid("{8B1C4E21-3F6A-4D2B-9E51-7A0C2D4F6B11}");
inline const pl::com::Guid kEventsIid = pl::com::guid("{8B1C4E23-3F6A-4D2B-9E51-7A0C2D4F6B11}");

// Member numbers of the dispatch interface.
constexpr pl::com::DispId kInputFile = 1;    // property, text
constexpr pl::com::DispId kOutputFile = 2;   // property, text
constexpr pl::com::DispId kDecode = 3;       // () -> long: 1, or -1 on failure
constexpr pl::com::DispId kDuration = 6;     // () -> single: seconds, 0 for a file it cannot decode
constexpr pl::com::DispId kIsMp4 = 7;        // () -> boolean: the input is an MP4 container
constexpr pl::com::DispId kCancel = 8;       // (): stops a running decode after its block
// Event: progress (percent: short), fired whenever the decoded percentage changes.
constexpr pl::com::DispId kEventProgress = 1;

struct IMarlquin : pl::com::IControl {
    static const pl::com::Guid& iid() {
        static const pl::com::Guid g = pl::com::guid("{8B1C4E22-3F6A-4D2B-9E51-7A0C2D4F6B11}");
        return g;
    }
    virtual std::string InputFile() = 0;
    virtual void SetInputFile(const std::string& path) = 0;
    virtual std::string OutputFile() = 0;
    virtual void SetOutputFile(const std::string& path) = 0;
    virtual int32_t Decode() = 0;
    virtual float Duration() = 0;
    virtual bool IsMP4() = 0;
    virtual void Cancel() = 0;
};

}  // namespace pl::marlquin
