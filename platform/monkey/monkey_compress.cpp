#include "platform/monkey/monkey_audio.h"

namespace pl::monkey {

// The APE compressor is not part of this library yet: refuse rather than write a broken file.
int32_t CompressFile(const std::string& input, const std::string& output, int32_t level, int32_t* percentage,
                     const ProgressCallback&, const int32_t*) {
    if (percentage) *percentage = 0;
    if (input.empty() || output.empty() || (level != 1000 && level != 2000 && level != 3000 && level != 4000))
        return kErrorBadArgument;
    return kErrorNotAvailable;
}

}  // namespace pl::monkey
