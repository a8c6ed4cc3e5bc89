#pragma once

#include <atomic>
#include <cstdint>

namespace pl {

// The one type of every cancel (stop, kill) flag: 0 lets the job go on, any other value asks it to
// stop. It is set by the UI thread - often re-entrantly, from a Cancel click handled while the job
// itself pumps events - or by another thread, and read by the job between steps; the atomic makes
// both cases well defined.
using CancelFlag = std::atomic<uint8_t>;

}  // namespace pl
