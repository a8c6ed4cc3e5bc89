#pragma once

#include "platform/aspi/scsi_transport.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace pl::aspi {

// Where the SCSI generic driver shows itself and its devices; tests point these at a folder of
// their own.
struct SgPaths {
    std::filesystem::path sysfsClass = "/sys/class/scsi_generic";
    std::filesystem::path devDir = "/dev";
    std::filesystem::path procEntry = "/proc/scsi/sg";
};

// Whether the SCSI generic driver is present: its class in sysfs, its /proc entry or any of its
// device nodes. Only then is there a layer to send commands through.
bool driverPresent(const SgPaths& paths = {});

// A device's place as sysfs names it, "host:channel:target:lun".
struct SysfsAddress {
    uint32_t host = 0;
    uint32_t channel = 0;
    uint32_t target = 0;
    uint64_t lun = 0;
    bool operator==(const SysfsAddress&) const = default;
};

std::optional<SysfsAddress> parseSysfsAddress(std::string_view text);

struct NodeLookup {
    LayerStatus status = LayerStatus::NoDevice;
    std::filesystem::path node;  // the /dev/sg* node when status is Ready
};

// Finds the generic node of the device at (host adapter, channel 0, target, lun): DriverAbsent
// when the driver is not present, NoDevice when nothing is known at that address.
NodeLookup findSgNode(const ScsiAddress& address, const SgPaths& paths = {});

// Pass-through over the Linux SCSI generic driver (SG_IO). Commands run synchronously with the
// request's timeout; when SG_IO returns the kernel is done with the caller's buffers.
class SgTransport final : public ScsiTransport {
public:
    explicit SgTransport(SgPaths paths = {});
    ~SgTransport() override;
    SgTransport(const SgTransport&) = delete;
    SgTransport& operator=(const SgTransport&) = delete;

    [[nodiscard]] LayerStatus probe(const ScsiAddress& address) override;
    [[nodiscard]] CommandStatus execute(const ScsiRequest& request) override;

    // What went wrong last, for diagnostics.
    const std::string& LastError() const { return lastError_; }

private:
    void closeNode();

    SgPaths paths_;
    int fd_ = -1;
    ScsiAddress openAddress_;
    std::string lastError_;
};

}  // namespace pl::aspi
