#include "platform/com/error_info.h"

#include <utility>

namespace pl::com {

namespace {
// In the frame's one shared library, so hosts and every control library see the same slot.
thread_local ErrorInfo t_errorInfo;
}  // namespace

void setErrorInfo(ErrorInfo info) { t_errorInfo = std::move(info); }

void clearErrorInfo() { t_errorInfo = {}; }

ErrorInfo takeErrorInfo() { return std::exchange(t_errorInfo, {}); }

}  // namespace pl::com
