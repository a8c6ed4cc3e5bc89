/*
 * Builds SCSI requests and words the status codes for messages. The two factories derive the
 * direction from the buffer they are given, and transferLength() then trusts that direction alone.
 * Requests hold views, not copies, so the command bytes and buffer must stay alive while the
 * request is in use.
 */
#include "platform/aspi/scsi_transport.h"

namespace pl::aspi {

ScsiRequest ScsiRequest::fromDevice(const ScsiAddress& a, std::span<const uint8_t> cdb, std::span<uint8_t> buffer) {
    ScsiRequest r;
    r.address = a;
    r.cdb = cdb;
    // A command without data passes an empty buffer and gets no data phase.
    r.direction = buffer.empty() ? DataDirection::None : DataDirection::FromDevice;
    r.dataIn = buffer;
    return r;
}

ScsiRequest ScsiRequest::toDevice(const ScsiAddress& a, std::span<const uint8_t> cdb, std::span<const uint8_t> buffer) {
    ScsiRequest r;
    r.address = a;
    r.cdb = cdb;
    r.direction = buffer.empty() ? DataDirection::None : DataDirection::ToDevice;
    r.dataOut = buffer;
    return r;
}

// Counts only the buffer that matches the direction; one set for the other direction is ignored.
std::size_t ScsiRequest::transferLength() const {
    switch (direction) {
    case DataDirection::FromDevice: return dataIn.size();
    case DataDirection::ToDevice: return dataOut.size();
    case DataDirection::None: break;
    }
    return 0;
}

const char* toText(LayerStatus s) {
    switch (s) {
    case LayerStatus::Ready: return "ready";
    case LayerStatus::DriverAbsent: return "the SCSI generic driver is not loaded";
    case LayerStatus::NoDevice: return "no device at that address";
    case LayerStatus::OpenFailed: return "the device node cannot be opened";
    case LayerStatus::NotScsiGeneric: return "the device node is not a SCSI generic device";
    }
    // Reached only by a value that is none of the enumerators.
    return "unknown layer status";
}

const char* toText(CommandStatus s) {
    switch (s) {
    case CommandStatus::Completed: return "completed";
    case CommandStatus::Failed: return "failed";
    case CommandStatus::TimedOut: return "timed out";
    case CommandStatus::NotSent: return "not sent";
    }
    return "unknown command status";
}

}  // namespace pl::aspi
