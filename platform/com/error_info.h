#pragma once

#include <string>

// Why a control's last call failed, as the control words it: the frame's counterpart of the
// per-thread error object of dispatch interfaces. A control that answers a failure states the
// reason with setErrorInfo() before it returns; the host takes it with takeErrorInfo() right
// after the call. Per thread, because a control runs on the thread that calls it.
namespace pl::com {

// Why the call failed. Set by the control just before it returns its failure. A decoder whose
// call succeeded but lost audio of its input (damaged frames dropped or concealed, a stream cut
// short, damage it cannot measure) sets it too, with no description: the lost seconds, where the
// first of them starts, and whether all of them are the end of a stream that the file stops
// before, or the damage in words; or that the stream stops without its end, how much of it is
// missing being unknown.
struct ErrorInfo {
    std::string description;  // the control's own reason, one line
    bool outOfSpace = false;  // a file could not be written because its disk or folder is full
    double lostSeconds = 0;
    double lostFrom = 0;
    bool lostEnd = false;
    // Damage that a kept decode found but cannot measure (a signature over the whole audio that
    // does not match), in the control's own words.
    std::string damage{};
    bool endMissing = false;
};

void setErrorInfo(ErrorInfo info);
// Forgets any reason left by an earlier call; a host calls it before a call whose reason it wants.
void clearErrorInfo();
// The reason the last failed call gave on this thread, then forgotten; empty when none was given.
[[nodiscard]] ErrorInfo takeErrorInfo();

}  // namespace pl::com
