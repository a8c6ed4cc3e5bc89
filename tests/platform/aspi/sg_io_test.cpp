/*
 * Checks both ends of an SG_IO call without a device: a request becomes an sg_io_hdr_t, and a
 * header holding a driver's answer becomes a command status. The first test passes requests
 * through wellFormed and then makeHeader, with a sense buffer supplied by the caller. The second
 * sets the status fields by hand and lets interpret judge them.
 */
#include "platform/aspi/sg_io.h"

#include <climits>
#include <gtest/gtest.h>

using pl::aspi::CommandStatus;
using pl::aspi::ScsiRequest;

TEST(SgIoHeader, CarriesTheCommandItsDataAndALimitedTimeout) {
    const uint8_t cdb[10] = {0x28, 0, 0, 0, 0, 0x10, 0, 0, 1, 0};
    uint8_t in[2048];
    const uint8_t out[60] = {};
    unsigned char sense[32];

    struct Case {
        const char* name;
        ScsiRequest request;
        int direction;
        const void* data;
        unsigned length;
    };
    // The lengths 2048, 60 and 0 differ, so a mixed-up buffer shows. An empty data span gives
    // SG_DXFER_NONE and a null pointer, even though the request was built with toDevice.
    const Case cases[] = {
        {"read", ScsiRequest::fromDevice({}, cdb, in), SG_DXFER_FROM_DEV, in, 2048},
        {"write", ScsiRequest::toDevice({}, cdb, out), SG_DXFER_TO_DEV, out, 60},
        {"no data", ScsiRequest::toDevice({}, cdb, {}), SG_DXFER_NONE, nullptr, 0},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(pl::aspi::sgio::wellFormed(c.request)) << c.name;
        const sg_io_hdr_t io = pl::aspi::sgio::makeHeader(c.request, sense);
        EXPECT_EQ(io.interface_id, 'S') << c.name;
        EXPECT_EQ(io.cmd_len, 10) << c.name;
        // Addresses are compared, not bytes: the header points into the caller's command, data and
        // sense buffers, which must therefore outlive its use.
        EXPECT_EQ(io.cmdp, cdb) << c.name;
        EXPECT_EQ(io.dxfer_direction, c.direction) << c.name;
        EXPECT_EQ(io.dxferp, c.data) << c.name;
        EXPECT_EQ(io.dxfer_len, c.length) << c.name;
        EXPECT_EQ(io.sbp, sense) << c.name;
        EXPECT_EQ(io.mx_sb_len, sizeof sense) << c.name;
        EXPECT_EQ(io.timeout, 60000u) << c.name;
    }

    // Zero would hand the choice to the driver: every command keeps a limit.
    ScsiRequest r = ScsiRequest::fromDevice({}, cdb, in);
    r.timeout = std::chrono::milliseconds(0);
    EXPECT_EQ(pl::aspi::sgio::makeHeader(r, sense).timeout, 1u);
    // 200 years are about 6.3e12 ms, more than a 32-bit timeout holds. The value must stop at
    // UINT_MAX, since a wrapped one could end up as a short limit.
    r.timeout = std::chrono::hours(24 * 365 * 200);
    EXPECT_EQ(pl::aspi::sgio::makeHeader(r, sense).timeout, UINT_MAX);

    const uint8_t longCdb[17] = {};
    EXPECT_FALSE(pl::aspi::sgio::wellFormed(ScsiRequest::fromDevice({}, longCdb, in)));
    EXPECT_FALSE(pl::aspi::sgio::wellFormed(ScsiRequest::fromDevice({}, {}, in)));
}

TEST(SgIoHeader, ReadsTimeoutsAndErrorsFromTheDriversAnswer) {
    struct Case {
        const char* name;
        unsigned info, status, host, driver;
        CommandStatus expect;
    };
    // A timeout can arrive in the host status (0x03) or in the driver status (0x06). In 0x26 the
    // low four bits are still 6 and the upper ones carry the suggestion, so comparing the whole
    // value would miss it.
    const Case cases[] = {
        {"clean", 0, 0, 0, 0, CommandStatus::Completed},
        {"check condition", 1, 0x02, 0, 0x08, CommandStatus::Failed},
        {"no connection", 1, 0, 0x01, 0, CommandStatus::Failed},
        {"host timed out", 1, 0, 0x03, 0, CommandStatus::TimedOut},
        {"driver timed out", 1, 0, 0, 0x06, CommandStatus::TimedOut},
        {"driver timed out, with a suggestion", 1, 0, 0, 0x26, CommandStatus::TimedOut},
    };
    for (const auto& c : cases) {
        sg_io_hdr_t io{};
        io.info = c.info;
        io.status = static_cast<unsigned char>(c.status);
        io.host_status = static_cast<unsigned short>(c.host);
        io.driver_status = static_cast<unsigned short>(c.driver);
        EXPECT_EQ(pl::aspi::sgio::interpret(io), c.expect) << c.name;
    }
}
