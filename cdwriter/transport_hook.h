#pragma once

// For tests only: lets a test stand a fake pass-through layer in for the system's. Not exported
// from the shared library.

#include "platform/aspi/scsi_transport.h"

#include <functional>
#include <memory>

namespace pl::cdwriter::testing {

using TransportFactory = std::function<std::unique_ptr<aspi::ScsiTransport>()>;

// An empty factory restores the SCSI generic layer.
void setTransportFactory(TransportFactory factory);

}  // namespace pl::cdwriter::testing
