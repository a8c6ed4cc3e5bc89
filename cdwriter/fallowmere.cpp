#include "cdwriter/fallowmere.h"

#include "cdwriter/cd_commands.h"
#include "cdwriter/transport_hook.h"
#include "platform/aspi/sg_transport.h"

namespace pl::cdwriter {

namespace {

testing::TransportFactory& factorySlot() {
    static testing::TransportFactory factory;
    return factory;
}

uint8_t lowByte(uint32_t v) { return static_cast<uint8_t>(v & 0xFF); }

// Every call opens the layer for its device and releases it when done; nothing stays open
// between calls. The layer is the whole pass-through stack: it is missing only when the driver
// is, and a missing or unusable device at the address is a command that fails.
struct Layer {
    std::unique_ptr<aspi::ScsiTransport> transport;  // nothing: the layer is not available
    bool deviceReady = false;
};

Layer openLayer(const aspi::ScsiAddress& address) {
    auto& factory = factorySlot();
    Layer layer{factory ? factory() : std::make_unique<aspi::SgTransport>()};
    if (!layer.transport) return layer;
    const aspi::LayerStatus status = layer.transport->probe(address);
    if (status == aspi::LayerStatus::DriverAbsent) {
        layer.transport.reset();
        return layer;
    }
    layer.deviceReady = status == aspi::LayerStatus::Ready;
    return layer;
}

// No exception may cross into a C caller; an unexpected one counts as a command not completed.
template <typename F>
int32_t guarded(F&& f) noexcept {
    try {
        return f();
    } catch (...) {
        return kNotCompleted;
    }
}

}  // namespace

namespace testing {
void setTransportFactory(TransportFactory factory) { factorySlot() = std::move(factory); }
}  // namespace testing

}  // namespace pl::cdwriter

using namespace pl::cdwriter;

#define FALLOWMERE_EXPORT __attribute__((visibility("default")))

extern "C" FALLOWMERE_EXPORT int32_t VerifData(uint32_t HaId, uint32_t Target, uint32_t Lun) {
    return guarded([&] {
        const pl::aspi::ScsiAddress address{lowByte(HaId), lowByte(Target), lowByte(Lun)};
        const Layer layer = openLayer(address);
        if (!layer.transport) return kNoLayer;
        // No drive there: the read fails and leaves no identifier.
        return layer.deviceReady ? verifyData(*layer.transport, address) : kNotCompleted;
    });
}

extern "C" FALLOWMERE_EXPORT int32_t SetParameter(uint32_t HaId, uint32_t Target, uint32_t Lun, uint32_t WriteType,
                                                  uint32_t DataBlockType, uint32_t SubHeader) {
    return guarded([&] {
        const pl::aspi::ScsiAddress address{lowByte(HaId), lowByte(Target), lowByte(Lun)};
        const Layer layer = openLayer(address);
        if (!layer.transport || !layer.deviceReady) return kNotCompleted;
        return setParameters(*layer.transport, address, lowByte(WriteType), lowByte(DataBlockType),
                             lowByte(SubHeader));
    });
}

extern "C" FALLOWMERE_EXPORT int32_t SendCueSheet(uint32_t HaId, uint32_t Target, uint32_t Lun, const uint8_t* CueSheet,
                                                  uint32_t CueSizeHigh, uint32_t CueSizeMid, uint32_t CueSizeLow,
                                                  uint32_t CueSheetLength) {
    return guarded([&] {
        const pl::aspi::ScsiAddress address{lowByte(HaId), lowByte(Target), lowByte(Lun)};
        const Layer layer = openLayer(address);
        if (!layer.transport) return kNoLayer;
        if (!layer.deviceReady) return kNotCompleted;
        return sendCueSheet(*layer.transport, address, CueSheet, lowByte(CueSizeHigh), lowByte(CueSizeMid),
                            lowByte(CueSizeLow), CueSheetLength);
    });
}
