// The exports driven in-process through a fake pass-through layer.
#include "cdwriter/fallowmere.h"
#include "cdwriter/transport_hook.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

using pl::aspi::CommandStatus;
using pl::aspi::DataDirection;
using pl::aspi::LayerStatus;
using pl::aspi::ScsiAddress;
using Bytes = std::vector<uint8_t>;

namespace {

// A drive behind the fake layer: answers each command from a script and keeps what it was sent.
struct FakeDrive {
    // The defaults describe a command that completed without data, so an empty pair of braces in a
    // script stands for plain success.
    struct Reply {
        CommandStatus status = CommandStatus::Completed;
        Bytes data;  // copied into the caller's buffer of a FromDevice command
    };
    struct Sent {
        ScsiAddress address;
        Bytes cdb;
        DataDirection direction;
        size_t length;
        Bytes out;
        // Kept beside the copy in out so that a test can tell whether the caller's own buffer was
        // handed over. It is for comparing only, since the buffer may be gone later.
        const uint8_t* outPointer;
    };

    LayerStatus layer = LayerStatus::Ready;
    std::deque<Reply> replies;  // one per command; completed with no data once used up
    std::vector<Sent> sent;
    // Transports alive now: the constructor adds one and the destructor takes one away. Assigning
    // a fresh FakeDrive clears it too, so reset the drive only between exports.
    int layersOpen = 0;
};

// Holds only a reference to the fixture's drive, because the factory makes a new transport on each
// call while the script and the log have to outlast them all.
class FakeTransport final : public pl::aspi::ScsiTransport {
public:
    explicit FakeTransport(FakeDrive& drive) : drive_(drive) { ++drive_.layersOpen; }
    ~FakeTransport() override { --drive_.layersOpen; }

    LayerStatus probe(const ScsiAddress&) override { return drive_.layer; }

    CommandStatus execute(const pl::aspi::ScsiRequest& r) override {
        // Logged before the reply is chosen, so commands that fail or time out are counted as
        // well.
        drive_.sent.push_back({r.address, Bytes(r.cdb.begin(), r.cdb.end()), r.direction, r.transferLength(),
                               Bytes(r.dataOut.begin(), r.dataOut.end()), r.dataOut.data()});
        FakeDrive::Reply reply;
        if (!drive_.replies.empty()) {
            reply = drive_.replies.front();
            drive_.replies.pop_front();
        }
        // The shorter side sets the length: a 6-byte reply to a 2048-byte read fills the first 6
        // bytes and leaves the rest as the caller had them. The status plays no part, so a failed
        // command can still deliver data.
        if (r.direction == DataDirection::FromDevice)
            std::copy_n(reply.data.begin(), std::min(reply.data.size(), r.dataIn.size()), r.dataIn.begin());
        return reply.status;
    }

private:
    FakeDrive& drive_;
};

class CdWriter : public ::testing::Test {
protected:
    void SetUp() override {
        pl::cdwriter::testing::setTransportFactory([this] { return std::make_unique<FakeTransport>(drive); });
    }
    void TearDown() override {
        // The installed factory captures this fixture, so it has to be dropped before the fixture
        // is destroyed.
        pl::cdwriter::testing::setTransportFactory({});
        EXPECT_EQ(drive.layersOpen, 0) << "the layer must be released before an export returns";
    }

    FakeDrive drive;
};

// Stops at the first zero byte and leaves the terminator out, so it suits only data without zeros.
Bytes asBytes(const char* s) { return Bytes(s, s + std::strlen(s)); }

}  // namespace

TEST_F(CdWriter, VerifDataLooksForTheIdentifierAtBytes1To5OfBlock16) {
    struct Case {
        const char* name;
        CommandStatus status;
        Bytes block;
        int32_t expect;
    };
    // The literals are split after the first byte because C, D and the digits are hex digits too,
    // and a joined escape would swallow them.
    const Case cases[] = {
        {"ISO 9660 primary descriptor", CommandStatus::Completed, asBytes("\x01" "CD001\x01"), 1},
        {"terminator descriptor", CommandStatus::Completed, asBytes("\xff" "CD001"), 1},
        {"identifier one byte early", CommandStatus::Completed, asBytes("CD001"), 0},
        {"other identifier", CommandStatus::Completed, asBytes("\x01" "CD002"), 0},
        {"audio disc: read fails", CommandStatus::Failed, {}, 0},
        {"drive hangs", CommandStatus::TimedOut, {}, 0},
    };
    for (const auto& c : cases) {
        drive = {};
        drive.replies.push_back({c.status, c.block});
        // Only the low byte of each argument is the address.
        EXPECT_EQ(VerifData(0x4402, 0xFF03, 0x100), c.expect) << c.name;
        ASSERT_EQ(drive.sent.size(), 1u) << c.name;
        const auto& s = drive.sent[0];
        // The arguments 0x4402, 0xFF03 and 0x100 keep 2, 3 and 0.
        EXPECT_EQ(s.address, (ScsiAddress{2, 3, 0})) << c.name;
        // A SCSI READ(10): bytes 2 to 5 hold the block address, high byte first, here 0x10 for
        // block 16, and bytes 7 and 8 ask for one block.
        EXPECT_EQ(s.cdb, (Bytes{0x28, 0, 0, 0, 0, 0x10, 0, 0, 0x01, 0})) << c.name;
        EXPECT_EQ(s.direction, DataDirection::FromDevice) << c.name;
        EXPECT_EQ(s.length, 2048u) << c.name;
    }
}

TEST_F(CdWriter, OnlyAMissingDriverIsNoLayerAndAMissingDriveIsAFailedCommand) {
    const uint8_t sheet[8] = {0x01, 0x00, 0x00, 0x01, 0, 0, 0, 0};
    struct Case {
        LayerStatus layer;
        int32_t verif, setParam, sendCue;
        size_t commands;
    };
    // SetParameter answers 0 even without the driver, where the other two answer 2, so its result
    // alone cannot tell the two situations apart.
    const Case cases[] = {
        {LayerStatus::DriverAbsent, 2, 0, 2, 0},    // no layer, so no drive either
        {LayerStatus::NoDevice, 0, 0, 0, 0},        // layer present, nothing at the address
        {LayerStatus::OpenFailed, 0, 0, 0, 0},      // a drive that cannot be opened
        {LayerStatus::NotScsiGeneric, 0, 0, 0, 0},  // something that is no drive
        {LayerStatus::Ready, 1, 1, 1, 4},           // layer and drive present
    };
    for (const Case& c : cases) {
        drive = {};
        drive.layer = c.layer;
        // One reply for VerifData, two for SetParameter's sense and select, one for SendCueSheet.
        // Only the Ready row uses them; in the others the probe's answer has to stop each export
        // before it sends anything.
        drive.replies = {{CommandStatus::Completed, asBytes("\x01" "CD001")}, {}, {}, {}};
        EXPECT_EQ(VerifData(1, 2, 0), c.verif) << toText(c.layer);
        EXPECT_EQ(SetParameter(1, 2, 0, 1, 8, 0), c.setParam) << toText(c.layer);
        EXPECT_EQ(SendCueSheet(1, 2, 0, sheet, 0, 0, 8, 8), c.sendCue) << toText(c.layer);
        EXPECT_EQ(drive.sent.size(), c.commands) << toText(c.layer);
    }
}

TEST_F(CdWriter, SetParameterSendsBackTheDrivesPageWithTheWriteSettings) {
    Bytes reply(60);
    // The step 37 is odd, so no value repeats within 256 bytes and a byte that is shifted or
    // swapped on the way back shows up.
    for (size_t i = 0; i < reply.size(); ++i) reply[i] = uint8_t(0x5B + 37 * i);

    struct Case {
        uint32_t writeType, dataBlockType, subHeader;
        uint8_t byte10, byte12, byte58;
    };
    const Case cases[] = {
        {0x01, 0x08, 0x00, 0x01, 0x08, 0x00},
        {0xAB02, 0x30A, 0x7FFF3F, 0x02, 0x0A, 0x3F},  // high bytes of the arguments are ignored
    };
    for (const auto& c : cases) {
        drive = {};
        // Only the sense is scripted; the select finds the queue empty and gets the default
        // completed reply.
        drive.replies.push_back({CommandStatus::Completed, reply});
        ASSERT_EQ(SetParameter(0x301, 0x405, 0x500, c.writeType, c.dataBlockType, c.subHeader), 1);
        ASSERT_EQ(drive.sent.size(), 2u);

        const auto& sense = drive.sent[0];
        EXPECT_EQ(sense.address, (ScsiAddress{1, 5, 0}));
        // MODE SENSE(10) for page 5, with 0x3C, the 60 bytes of the reply, as the allocation
        // length.
        EXPECT_EQ(sense.cdb, (Bytes{0x5A, 0, 0x05, 0, 0, 0, 0, 0, 0x3C, 0}));
        EXPECT_EQ(sense.direction, DataDirection::FromDevice);
        EXPECT_EQ(sense.length, 60u);

        const auto& select = drive.sent[1];
        EXPECT_EQ(select.address, (ScsiAddress{1, 5, 0}));
        EXPECT_EQ(select.cdb, (Bytes{0x55, 0x10, 0, 0, 0, 0, 0, 0, 0x3C, 0}));
        EXPECT_EQ(select.direction, DataDirection::ToDevice);
        ASSERT_EQ(select.out.size(), 60u);
        // Later lines override earlier ones: byte 2 is first cleared with the 8-byte header, then
        // expected as 0x20. A byte no line names must return as the drive gave it, so byte 9 stays
        // 0xA8.
        for (size_t i = 0; i < 60; ++i) {
            uint8_t want = reply[i];
            if (i < 8) want = 0;
            if (i == 2) want = 0x20;
            if (i == 10) want = c.byte10;
            if (i == 11) want = 0xC4;
            if (i == 12) want = c.byte12;
            if (i == 58) want = c.byte58;
            EXPECT_EQ(select.out[i], want) << "byte " << i;
        }
    }
}

TEST_F(CdWriter, SetParameterFailsWhenEitherCommandFailsAndSendsNoPageItNeverRead) {
    struct Case {
        const char* name;
        CommandStatus sense, select;
        size_t commands;
    };
    // One command in the sense rows proves that no select follows a page that was not read; a
    // timeout counts the same as a failure.
    const Case cases[] = {
        {"mode sense fails", CommandStatus::Failed, CommandStatus::Completed, 1},
        {"mode sense times out", CommandStatus::TimedOut, CommandStatus::Completed, 1},
        {"mode select fails", CommandStatus::Completed, CommandStatus::Failed, 2},
        {"mode select times out", CommandStatus::Completed, CommandStatus::TimedOut, 2},
    };
    for (const auto& c : cases) {
        drive = {};
        // The failing sense still delivers 60 bytes, so the export has to go by the status and not
        // by what is in its buffer.
        drive.replies = {{c.sense, Bytes(60, 0x11)}, {c.select, {}}};
        EXPECT_EQ(SetParameter(0, 1, 0, 1, 8, 0), 0) << c.name;
        ASSERT_EQ(drive.sent.size(), c.commands) << c.name;
        EXPECT_EQ(drive.sent[0].cdb[0], 0x5A) << c.name;
    }
}

TEST_F(CdWriter, SendCueSheetPutsTheSizeInTheCommandAndHandsOverTheSheet) {
    struct Case {
        uint32_t high, mid, low;
        uint32_t length;
    };
    // In the second row 0x701, 0x6223 and 0x45 keep 0x01, 0x23 and 0x45, which together state
    // 0x012345, or 74565 bytes.
    const Case cases[] = {
        {0x00, 0x00, 0x18, 24},
        {0x701, 0x6223, 0x45, 0x012345},  // high bytes of the size arguments are ignored
    };
    for (const auto& c : cases) {
        drive = {};
        Bytes sheet(c.length);
        for (size_t i = 0; i < sheet.size(); ++i) sheet[i] = uint8_t(i * 13 + 1);
        EXPECT_EQ(SendCueSheet(0x102, 0x200, 0x300, sheet.data(), c.high, c.mid, c.low, c.length), 1);
        ASSERT_EQ(drive.sent.size(), 1u);
        const auto& s = drive.sent[0];
        EXPECT_EQ(s.address, (ScsiAddress{2, 0, 0}));
        EXPECT_EQ(s.cdb, (Bytes{0x5D, 0, 0, 0, 0, 0, uint8_t(c.high), uint8_t(c.mid), uint8_t(c.low), 0}));
        EXPECT_EQ(s.direction, DataDirection::ToDevice);
        EXPECT_EQ(s.length, c.length);
        // The same address, not just equal bytes: the sheet goes to the layer without an
        // intermediate copy.
        EXPECT_EQ(s.outPointer, sheet.data());
        EXPECT_EQ(s.out, sheet);
    }

    // Here the sizes agree, so the command does go out and the 0 comes from the drive's failure,
    // unlike the refusals in the next test.
    drive = {};
    drive.replies.push_back({CommandStatus::Failed, {}});
    const uint8_t one[8] = {0x41};
    EXPECT_EQ(SendCueSheet(0, 0, 0, one, 0, 0, 8, 8), 0);
    EXPECT_EQ(drive.sent.size(), 1u);
}

TEST_F(CdWriter, SendCueSheetRefusesALengthTheSizeBytesDoNotState) {
    const uint8_t sheet[16] = {};
    struct Case {
        const char* name;
        const uint8_t* data;
        uint32_t high, mid, low, length;
    };
    // The size bytes state high * 65536 + mid * 256 + low, so 1, 0, 16 means 65552 and not 16. The
    // low 24 bits of 0x01000010 are also 16, so a comparison cut to three bytes would wrongly
    // accept that row.
    const Case cases[] = {
        {"size bytes say more than the buffer", sheet, 0, 0, 24, 16},
        {"size bytes say less than the length", sheet, 0, 0, 8, 16},
        {"high byte disagrees", sheet, 1, 0, 16, 16},
        {"length beyond 24 bits", sheet, 0, 0, 16, 0x01000010},
        {"no sheet", nullptr, 0, 0, 16, 16},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SendCueSheet(0, 0, 0, c.data, c.high, c.mid, c.low, c.length), 0) << c.name;
        // The drive is not reset between rows, so a command sent by one row also fails the rows
        // after it.
        EXPECT_TRUE(drive.sent.empty()) << c.name;
    }
}
