#pragma once

#include <chrono>
#include <cstdint>
#include <span>

namespace pl::aspi {

// Where a device sits: host adapter, target id and logical unit (the bus is always 0).
struct ScsiAddress {
    uint8_t hostAdapter = 0;
    uint8_t target = 0;
    uint8_t lun = 0;
    bool operator==(const ScsiAddress&) const = default;
};

enum class DataDirection { None, FromDevice, ToDevice };

// How long a command may run before the transport gives up on it. Slow media (a drive spinning
// up a disc) can take tens of seconds, so this is generous; a hung drive still cannot hang us.
inline constexpr std::chrono::milliseconds kDefaultCommandTimeout{60'000};

// One SCSI command with at most one data phase. The buffers belong to the caller and must
// outlive execute(); a transport never touches them after execute() has returned.
struct ScsiRequest {
    ScsiAddress address;
    std::span<const uint8_t> cdb;
    DataDirection direction = DataDirection::None;
    std::span<uint8_t> dataIn;          // filled by the device (FromDevice)
    std::span<const uint8_t> dataOut;   // sent to the device (ToDevice)
    std::chrono::milliseconds timeout = kDefaultCommandTimeout;

    static ScsiRequest fromDevice(const ScsiAddress& a, std::span<const uint8_t> cdb, std::span<uint8_t> buffer);
    static ScsiRequest toDevice(const ScsiAddress& a, std::span<const uint8_t> cdb, std::span<const uint8_t> buffer);

    std::size_t transferLength() const;
};

// Whether commands can reach the device at an address at all.
enum class LayerStatus {
    Ready,
    DriverAbsent,     // no SCSI generic driver on this system
    NoDevice,         // nothing at that address
    OpenFailed,       // the device node exists but cannot be opened (permissions, busy)
    NotScsiGeneric,   // the node found is not a SCSI generic device
};

enum class CommandStatus {
    Completed,
    Failed,       // the device or the host reported an error (sense data is not examined)
    TimedOut,     // the command did not finish in time and was aborted
    NotSent,      // the transport could not submit it (device not open, bad request)
};

const char* toText(LayerStatus s);
const char* toText(CommandStatus s);

// The pass-through layer: one object per job, released at its end.
class ScsiTransport {
public:
    virtual ~ScsiTransport() = default;

    // Prepares the device at `address` for commands and tells whether it can be reached.
    [[nodiscard]] virtual LayerStatus probe(const ScsiAddress& address) = 0;

    // Runs one command to its end (completion, error or timeout) before returning.
    [[nodiscard]] virtual CommandStatus execute(const ScsiRequest& request) = 0;
};

}  // namespace pl::aspi
