/* Commands for a CD writer reached through the SCSI pass-through layer.
 * Byte arguments take a 32-bit slot of which only the low byte counts.
 * Results: 1 the command(s) completed, 0 not (also when no drive answers at the address), 2 the
 * pass-through layer is not available: no SCSI generic driver (SetParameter answers 0 for that
 * too). */
#ifndef PELLANDRY_FALLOWMERE_H
#define PELLANDRY_FALLOWMERE_H

#include <stdint.h>

/* Every result says whether the drive did the work: a caller must look at it. */
#if defined(__cplusplus)
#define FALLOWMERE_MUST_USE [[nodiscard]]
#elif defined(__GNUC__)
#define FALLOWMERE_MUST_USE __attribute__((warn_unused_result))
#else
#define FALLOWMERE_MUST_USE
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* 1 when block 16 of the disc carries the ISO 9660 identifier "CD001". */
FALLOWMERE_MUST_USE int32_t VerifData(uint32_t HaId, uint32_t Target, uint32_t Lun);

/* Reads the drive's write parameters page and writes it back with the given write type, data
 * block type and sub-header byte (multi-session, track mode 4). */
FALLOWMERE_MUST_USE int32_t SetParameter(uint32_t HaId, uint32_t Target, uint32_t Lun, uint32_t WriteType, uint32_t DataBlockType,
                                         uint32_t SubHeader);

/* Sends CueSheetLength bytes at CueSheet; the size bytes must state the same length. */
FALLOWMERE_MUST_USE int32_t SendCueSheet(uint32_t HaId, uint32_t Target, uint32_t Lun, const uint8_t* CueSheet, uint32_t CueSizeHigh,
                                         uint32_t CueSizeMid, uint32_t CueSizeLow, uint32_t CueSheetLength);

#ifdef __cplusplus
}
#endif

#endif
