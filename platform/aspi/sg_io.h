#pragma once

// The SG_IO request header as the SCSI generic transport fills and reads it; apart so that the
// mapping can be checked without a device.

#include "platform/aspi/scsi_transport.h"

#include <scsi/sg.h>
#include <span>
#include <string>

namespace pl::aspi::sgio {

// Whether the driver can carry the request at all (CDB of 1..16 bytes, length within 32 bits).
bool wellFormed(const ScsiRequest& request);

// The header for a well-formed request; the sense buffer must outlive the SG_IO call.
sg_io_hdr_t makeHeader(const ScsiRequest& request, std::span<unsigned char> sense);

// What the driver's answer means for the caller.
[[nodiscard]] CommandStatus interpret(const sg_io_hdr_t& done);

// Status, host and driver codes of a command that did not complete, for diagnostics.
std::string describe(const sg_io_hdr_t& done);

}  // namespace pl::aspi::sgio
