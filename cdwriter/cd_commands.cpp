#include "cdwriter/cd_commands.h"

#include <cstdio>
#include <cstring>
#include <vector>

namespace pl::cdwriter {

namespace {

using aspi::CommandStatus;
using aspi::ScsiRequest;

constexpr uint8_t kRead10 = 0x28;
constexpr uint8_t kModeSense10 = 0x5A;
constexpr uint8_t kModeSelect10 = 0x55;
constexpr uint8_t kSendCueSheet = 0x5D;
constexpr uint8_t kWriteParamsPage = 0x05;
constexpr uint8_t kPageFormat = 0x10;
constexpr uint8_t kVolumeDescriptorBlock = 16;

// Multi-session 11b, no fixed packets, no copy bit, track mode 0100b.
constexpr uint8_t kMultiSessionTrackMode4 = 0xC4;

}  // namespace

Cdb readVolumeDescriptorCdb() {
    return {kRead10, 0, 0, 0, 0, kVolumeDescriptorBlock, 0, 0, 1, 0};
}

Cdb modeSenseWriteParamsCdb() {
    return {kModeSense10, 0, kWriteParamsPage, 0, 0, 0, 0, 0, kWriteParamsSize, 0};
}

Cdb modeSelectWriteParamsCdb() {
    return {kModeSelect10, kPageFormat, 0, 0, 0, 0, 0, 0, kWriteParamsSize, 0};
}

Cdb sendCueSheetCdb(uint8_t sizeHigh, uint8_t sizeMid, uint8_t sizeLow) {
    return {kSendCueSheet, 0, 0, 0, 0, 0, sizeHigh, sizeMid, sizeLow, 0};
}

WriteParams buildWriteParams(const WriteParams& reply, uint8_t writeType, uint8_t dataBlockType, uint8_t subHeader) {
    WriteParams p = reply;
    // The reply is taken as header + page with no block descriptor: buffer byte 8 + n is page byte n.
    std::memset(p.data(), 0, 8);
    p[2] = 0x20;
    p[8 + 2] = writeType;
    p[8 + 3] = kMultiSessionTrackMode4;
    p[8 + 4] = dataBlockType;
    p[8 + 50] = subHeader;
    return p;
}

bool holdsIso9660Identifier(std::span<const uint8_t> block) {
    return block.size() >= 6 && std::memcmp(block.data() + 1, "CD001", 5) == 0;
}

int32_t verifyData(aspi::ScsiTransport& transport, const aspi::ScsiAddress& address) {
    std::vector<uint8_t> block(kBlockSize, 0);
    const Cdb cdb = readVolumeDescriptorCdb();
    // A failed read leaves the zeros, so the buffer alone decides.
    (void)transport.execute(ScsiRequest::fromDevice(address, cdb, block));
    return holdsIso9660Identifier(block) ? kCompleted : kNotCompleted;
}

int32_t setParameters(aspi::ScsiTransport& transport, const aspi::ScsiAddress& address, uint8_t writeType,
                      uint8_t dataBlockType, uint8_t subHeader) {
    WriteParams reply{};
    const Cdb sense = modeSenseWriteParamsCdb();
    // Without the drive's current page there is nothing sound to send back.
    if (transport.execute(ScsiRequest::fromDevice(address, sense, reply)) != CommandStatus::Completed)
        return kNotCompleted;

    const WriteParams page = buildWriteParams(reply, writeType, dataBlockType, subHeader);
    const Cdb select = modeSelectWriteParamsCdb();
    if (transport.execute(ScsiRequest::toDevice(address, select, page)) != CommandStatus::Completed)
        return kNotCompleted;
    return kCompleted;
}

int32_t sendCueSheet(aspi::ScsiTransport& transport, const aspi::ScsiAddress& address, const uint8_t* cueSheet,
                     uint8_t sizeHigh, uint8_t sizeMid, uint8_t sizeLow, uint32_t length) {
    // The pointer carries no size of its own: the size bytes are the caller's second statement of
    // it, and a disagreement means one of them is wrong, so nothing is read or sent.
    const uint32_t stated = uint32_t(sizeHigh) << 16 | uint32_t(sizeMid) << 8 | sizeLow;
    if (length != stated || (length != 0 && cueSheet == nullptr)) return kNotCompleted;

#ifndef NDEBUG
    std::fprintf(stderr, "SendCueSheet: %u bytes:", length);
    for (uint32_t i = 0; i < length && i < 4; ++i) std::fprintf(stderr, " %02x", cueSheet[i]);
    std::fprintf(stderr, "\n");
#endif

    const Cdb cdb = sendCueSheetCdb(sizeHigh, sizeMid, sizeLow);
    const std::span<const uint8_t> sheet(cueSheet, length);
    return transport.execute(ScsiRequest::toDevice(address, cdb, sheet)) == CommandStatus::Completed ? kCompleted
                                                                                                      : kNotCompleted;
}

}  // namespace pl::cdwriter
