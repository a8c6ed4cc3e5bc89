/*
 * Tests the way from a SCSI address to a usable sg node, using a scratch directory tree in place
 * of the system's own. Address parsing comes first, then the lookup that matches sysfs entries and
 * tells a missing driver from a missing drive, and last the transport, which also examines the
 * node itself. The paths are passed in through SgPaths, so the results do not depend on the drives
 * of the machine running the tests.
 */
#include "platform/aspi/sg_transport.h"
#include "test_support.h"

#include <fstream>
#include <gtest/gtest.h>

namespace fs = std::filesystem;
using pl::aspi::LayerStatus;
using pl::aspi::ScsiAddress;

TEST(SysfsAddress, ParsesFourNumbersAndNothingElse) {
    struct Case {
        const char* text;
        std::optional<pl::aspi::SysfsAddress> expect;
    };
    // The LUN 4294967296 is 2^32 and must survive whole, so that field needs 64 bits. The refused
    // texts cover too few and too many fields, an empty field, a sign and a trailing blank: the
    // whole text has to match, not just its beginning.
    const Case cases[] = {
        {"2:0:3:0", pl::aspi::SysfsAddress{2, 0, 3, 0}},
        {"10:1:15:4294967296", pl::aspi::SysfsAddress{10, 1, 15, 4294967296ull}},
        {"2:0:3", std::nullopt},
        {"2:0:3:0:1", std::nullopt},
        {"2:0::0", std::nullopt},
        {"a:0:3:0", std::nullopt},
        {"2:0:3:0 ", std::nullopt},
        {"-1:0:3:0", std::nullopt},
        {"", std::nullopt},
        {"host2", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(pl::aspi::parseSysfsAddress(c.text), c.expect) << '"' << c.text << '"';
}

namespace {

// A stand-in for /sys/class/scsi_generic and /dev: each node's "device" link names its address.
struct FakeSystem {
    pl::test::ScratchDir dir;
    pl::aspi::SgPaths paths{dir / "sys" / "class" / "scsi_generic", dir / "dev", dir / "proc" / "scsi" / "sg"};

    FakeSystem() {
        fs::create_directories(paths.sysfsClass);
        fs::create_directories(paths.devDir);
    }
    void addNode(const std::string& name, const std::string& address, bool withDevNode = true) {
        fs::create_directories(paths.sysfsClass / name);
        // The link dangles, since no directory is created for its target. The address can
        // therefore only come from the last part of the link's own text, as in "../../../2:0:3:0",
        // and not from opening what it points to.
        fs::create_directory_symlink("../../../" + address, paths.sysfsClass / name / "device");
        if (withDevNode) std::ofstream(paths.devDir / name) << "not a device";
    }
};

}  // namespace

TEST(SgNodeLookup, MatchesHostTargetLunOnChannelZeroOnly) {
    FakeSystem sys;
    sys.addNode("sg0", "258:0:3:0"); // a host number above a byte must not pass for host 2
    sys.addNode("sg1", "2:1:3:0");   // same host, target, lun on another channel
    sys.addNode("sg2", "2:0:3:1");
    sys.addNode("sg3", "2:0:3:0");
    sys.addNode("sg4", "0:0:0:0");
    fs::create_directories(sys.paths.sysfsClass / "sg5");  // no device link at all

    struct Case {
        ScsiAddress address;
        LayerStatus status;
        const char* node;
    };
    // An address holds host, target and LUN with channel 0 implied, so {2, 3, 0} stands for
    // "2:0:3:0" and finds sg3. Neither sg1 on channel 1 nor sg2 with LUN 1 may answer for it, in
    // whatever order the directory lists them.
    const Case cases[] = {
        {{2, 3, 0}, LayerStatus::Ready, "sg3"},
        {{2, 3, 1}, LayerStatus::Ready, "sg2"},
        {{0, 0, 0}, LayerStatus::Ready, "sg4"},
        {{2, 4, 0}, LayerStatus::NoDevice, ""},
        {{1, 3, 0}, LayerStatus::NoDevice, ""},
    };
    for (const auto& c : cases) {
        auto found = pl::aspi::findSgNode(c.address, sys.paths);
        EXPECT_EQ(found.status, c.status) << int(c.address.hostAdapter) << ':' << int(c.address.target);
        if (c.status == LayerStatus::Ready) {
            // The result is the path under devDir, not the sysfs entry. Here that is a plain text
            // file and the status is still Ready: the lookup does not judge the node, which is
            // left to the transport's probe.
            EXPECT_EQ(found.node, sys.paths.devDir / c.node);
        }
    }

}

TEST(SgNodeLookup, TheLayerIsThereWhenTheDriverShowsItselfAnywhere) {
    // Each way the driver shows itself, with and without a drive at the address asked for.
    struct Case {
        const char* name;
        bool sysfs, proc, devNode;
        LayerStatus withDrive, withoutDrive;
    };
    // Only sysfs ties a node to an address. With just a proc entry or a device node the driver
    // counts as present, but the drive cannot be found, so both columns say NoDevice.
    const Case cases[] = {
        {"no driver", false, false, false, LayerStatus::DriverAbsent, LayerStatus::DriverAbsent},
        {"sysfs class", true, false, false, LayerStatus::Ready, LayerStatus::NoDevice},
        {"proc entry only", false, true, false, LayerStatus::NoDevice, LayerStatus::NoDevice},
        {"device node only", false, false, true, LayerStatus::NoDevice, LayerStatus::NoDevice},
        {"all", true, true, true, LayerStatus::Ready, LayerStatus::NoDevice},
    };
    for (const Case& c : cases) {
        FakeSystem sys;
        // The constructor has already made the class directory. It goes away here so that only
        // rows with sysfs set have one.
        fs::remove_all(sys.paths.sysfsClass);
        if (c.sysfs) {
            fs::create_directories(sys.paths.sysfsClass);
            sys.addNode("sg0", "3:0:1:0", /*withDevNode=*/false);
        }
        if (c.proc) {
            fs::create_directories(sys.paths.procEntry);
            std::ofstream(sys.paths.procEntry / "version") << "30536";
        }
        // A character device standing in for the driver's node; a plain file named so is none.
        std::ofstream(sys.paths.devDir / "sg7") << "not a device";
        // /dev/null is a character device that exists without special rights, whereas creating a
        // real node would need them. The check has to follow the link to see the device type.
        if (c.devNode) fs::create_symlink("/dev/null", sys.paths.devDir / "sg1");
        EXPECT_EQ(pl::aspi::driverPresent(sys.paths), c.withDrive != LayerStatus::DriverAbsent) << c.name;
        EXPECT_EQ(pl::aspi::findSgNode({3, 1, 0}, sys.paths).status, c.withDrive) << c.name;
        EXPECT_EQ(pl::aspi::findSgNode({3, 2, 0}, sys.paths).status, c.withoutDrive) << c.name;
    }
}

TEST(SgTransport, ReportsWhyAnUnusableNodeIsNotReadyAndSendsNothing) {
    FakeSystem sys;
    sys.addNode("sg0", "1:0:0:0");                       // a plain file where the node should be
    sys.addNode("sg1", "1:0:1:0", /*withDevNode=*/false);  // known to sysfs, no /dev entry

    pl::aspi::SgTransport transport(sys.paths);
    // The first address is found in sysfs but its node is a plain file; the second has a sysfs
    // entry and no node; the third is unknown to sysfs. Only the first has something to open,
    // hence its different status.
    EXPECT_EQ(transport.probe({1, 0, 0}), LayerStatus::NotScsiGeneric);
    EXPECT_EQ(transport.probe({1, 1, 0}), LayerStatus::NoDevice);
    EXPECT_EQ(transport.probe({1, 2, 0}), LayerStatus::NoDevice);
    EXPECT_FALSE(transport.LastError().empty());

    const uint8_t cdb[10] = {0x28};
    uint8_t buffer[16] = {};
    // NotSent differs from Failed: no device has seen the command, so the buffer holds no answer
    // from one.
    auto status = transport.execute(pl::aspi::ScsiRequest::fromDevice({1, 0, 0}, cdb, buffer));
    EXPECT_EQ(status, pl::aspi::CommandStatus::NotSent);

    pl::aspi::SgTransport absent(pl::aspi::SgPaths{sys.dir / "nowhere", sys.dir / "nowhere", sys.dir / "nowhere"});
    EXPECT_EQ(absent.probe({1, 0, 0}), LayerStatus::DriverAbsent);
}
