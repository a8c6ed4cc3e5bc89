/*
 * Hands the job to the APE encoder unchanged and folds its finer statuses into the result codes
 * callers know; what is lost in the folding can only be told from `detail`.
 */
#include "platform/monkey/monkey_audio.h"

#include "platform/ape/ape_compress.h"

namespace pl::monkey {

int32_t CompressFile(const std::string& input, const std::string& output, int32_t level, int32_t* percentage,
                     const ProgressCallback& progress, const pl::CancelFlag* killFlag, std::string* detail) {
    switch (ape::compressFile(input, output, level, percentage, progress, killFlag, detail)) {
    case ape::Status::Ok: return kSuccess;
    case ape::Status::BadArgument: return kErrorBadArgument;
    case ape::Status::CannotOpenInput:
    case ape::Status::UnsupportedInput:
    case ape::Status::NoAudio: return kErrorCannotOpenInput;
    case ape::Status::CannotWriteOutput:
    case ape::Status::TooLarge: return kErrorCannotWriteOutput;
    case ape::Status::Stopped: return kErrorStopped;
    }
    // Reached only by a value outside the cases above, which then counts as a failure.
    return kErrorCannotWriteOutput;
}

}  // namespace pl::monkey
