#pragma once

#include <cstdint>
#include <string>

#include "platform/com/com.h"

namespace pl::codecs {

// What every separately shipped decoder control offers hosts. Each control has its own identity
// (its interface's iid()) and its own member numbers; the members behave alike.
struct IDecoderControl : pl::com::IControl {
    // Properties, text: the file to decode and the WAV file to write.
    virtual std::string InputFile() = 0;
    virtual void SetInputFile(const std::string& path) = 0;
    virtual std::string OutputFile() = 0;
    virtual void SetOutputFile(const std::string& path) = 0;
    // 1, or -1 on failure. Fires the control's progress event (percent: short) whenever the
    // decoded percentage changes.
    virtual int32_t Decode() = 0;
    // Seconds, 0 for a file it cannot decode.
    virtual float Duration() = 0;
    // Stops a running decode after its block.
    virtual void Cancel() = 0;
};

}  // namespace pl::codecs
