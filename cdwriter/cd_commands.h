#pragma once

#include "platform/aspi/scsi_transport.h"

#include <array>
#include <cstdint>
#include <span>

namespace pl::cdwriter {

// Export results.
inline constexpr int32_t kNotCompleted = 0;
inline constexpr int32_t kCompleted = 1;
inline constexpr int32_t kNoLayer = 2;

inline constexpr std::size_t kBlockSize = 2048;
inline constexpr std::size_t kWriteParamsSize = 60;  // mode parameter header (8) + write parameters page (52)

using Cdb = std::array<uint8_t, 10>;
using WriteParams = std::array<uint8_t, kWriteParamsSize>;

// READ(10) of the one block at address 16, where an ISO 9660 volume keeps its first descriptor.
Cdb readVolumeDescriptorCdb();
// MODE SENSE(10) of the current write parameters page (05h), 60 bytes.
Cdb modeSenseWriteParamsCdb();
// MODE SELECT(10), page format, 60 bytes.
Cdb modeSelectWriteParamsCdb();
// SEND CUE SHEET with a 24-bit size, most significant byte first.
Cdb sendCueSheetCdb(uint8_t sizeHigh, uint8_t sizeMid, uint8_t sizeLow);

// The page to send back: the drive's reply with a cleared header (and its reserved byte 2 set to 20h),
// the given write type and data block type, multi-session with track mode 4, and the sub-header byte.
WriteParams buildWriteParams(const WriteParams& reply, uint8_t writeType, uint8_t dataBlockType, uint8_t subHeader);

// "CD001" at bytes 1..5 of a volume descriptor.
bool holdsIso9660Identifier(std::span<const uint8_t> block);

// The commands, on a transport whose probe of `address` said Ready.
[[nodiscard]] int32_t verifyData(aspi::ScsiTransport& transport, const aspi::ScsiAddress& address);
[[nodiscard]] int32_t setParameters(aspi::ScsiTransport& transport, const aspi::ScsiAddress& address, uint8_t writeType,
                                    uint8_t dataBlockType, uint8_t subHeader);
// Refuses (kNotCompleted, nothing sent) a length that differs from the size bytes, or a null sheet.
[[nodiscard]] int32_t sendCueSheet(aspi::ScsiTransport& transport, const aspi::ScsiAddress& address, const uint8_t* cueSheet,
                                   uint8_t sizeHigh, uint8_t sizeMid, uint8_t sizeLow, uint32_t length);

}  // namespace pl::cdwriter
