/*
 * Runs SCSI commands through the Linux SG_IO call. An address is matched against the sysfs links
 * of the sg nodes; the node found is opened, its driver version checked, and the descriptor kept
 * with its address so that further commands to the same device skip the search. execute() probes
 * by itself when another address is asked for, then builds a header, issues the call and
 * translates the driver's answer. One node is open at a time, and lastError_ tells why the latest
 * probe or command failed, or is empty after success.
 */
#include "platform/aspi/sg_transport.h"

#include "platform/aspi/sg_io.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>
#include <vector>

namespace pl::aspi {

namespace {

// Host and driver codes of sg_io_hdr that mean the command ran out of time.
constexpr unsigned kHostTimedOut = 0x03;
constexpr unsigned kDriverTimedOut = 0x06;
// SG_IO appeared with version 3 of the driver.
constexpr int kMinSgVersion = 30000;

// The whole text must be one number that fits T: "3a" fails because parsing stops before the end,
// and an out-of-range value fails through ec.
template <typename T>
bool parseNumber(std::string_view s, T& out) {
    if (s.empty()) return false;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
    return ec == std::errc() && end == s.data() + s.size();
}

// Must directly follow the failed call, as later calls may overwrite errno.
std::string errnoText(const char* what) {
    return std::string(what) + ": " + std::strerror(errno);
}

}  // namespace

// "1:0:4:2" gives host 1, channel 0, target 4, lun 2. Fewer or more than four fields, or an empty
// one, give nullopt.
std::optional<SysfsAddress> parseSysfsAddress(std::string_view text) {
    std::string_view fields[4];
    size_t n = 0;
    while (true) {
        size_t colon = text.find(':');
        // Tested before the store, so a fifth field is refused instead of written past the array.
        if (n == 4) return std::nullopt;
        fields[n++] = text.substr(0, colon);
        if (colon == std::string_view::npos) break;
        text.remove_prefix(colon + 1);
    }
    SysfsAddress a;
    if (n != 4 || !parseNumber(fields[0], a.host) || !parseNumber(fields[1], a.channel) ||
        !parseNumber(fields[2], a.target) || !parseNumber(fields[3], a.lun))
        return std::nullopt;
    return a;
}

bool driverPresent(const SgPaths& paths) {
    std::error_code ec;
    if (std::filesystem::is_directory(paths.sysfsClass, ec) || std::filesystem::exists(paths.procEntry, ec)) return true;
    // Last resort without the sysfs or proc entry: a character device named "sg" plus a number,
    // such as sg0. An unreadable directory sets ec and yields no entries.
    for (const auto& entry : std::filesystem::directory_iterator(paths.devDir, ec)) {
        const std::string name = entry.path().filename().string();
        uint32_t n = 0;
        if (name.starts_with("sg") && parseNumber(std::string_view(name).substr(2), n) && entry.is_character_file(ec))
            return true;
    }
    return false;
}

NodeLookup findSgNode(const ScsiAddress& address, const SgPaths& paths) {
    std::error_code ec;
    if (!driverPresent(paths)) return {LayerStatus::DriverAbsent, {}};
    // Without sysfs no node can be tied to an address.
    if (!std::filesystem::is_directory(paths.sysfsClass, ec)) return {LayerStatus::NoDevice, {}};

    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(paths.sysfsClass, ec)) names.push_back(entry.path().filename().string());
    // Directory order is unspecified; sorting makes the search order repeatable. It is by text, so
    // sg10 comes before sg2.
    std::sort(names.begin(), names.end());

    // The channel is fixed at 0, so devices on an adapter's other channels never match.
    const SysfsAddress wanted{address.hostAdapter, 0, address.target, address.lun};
    for (const auto& name : names) {
        // Each node's "device" link points at the SCSI device directory named host:channel:target:lun.
        auto link = std::filesystem::read_symlink(paths.sysfsClass / name / "device", ec);
        // An entry whose link cannot be read is passed over, and the search goes on.
        if (ec) continue;
        auto where = parseSysfsAddress(link.filename().string());
        if (where && *where == wanted) return {LayerStatus::Ready, paths.devDir / name};
    }
    return {LayerStatus::NoDevice, {}};
}

SgTransport::SgTransport(SgPaths paths) : paths_(std::move(paths)) {}

SgTransport::~SgTransport() { closeNode(); }

void SgTransport::closeNode() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

LayerStatus SgTransport::probe(const ScsiAddress& address) {
    // Closed first, so that after a failed probe no descriptor is left and the next execute()
    // probes again.
    closeNode();
    lastError_.clear();
    NodeLookup found = findSgNode(address, paths_);
    if (found.status != LayerStatus::Ready) {
        lastError_ = toText(found.status);
        return found.status;
    }
    // Non-blocking only for the open itself (another program may hold the drive exclusively);
    // SG_IO always waits for its command.
    int fd = ::open(found.node.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        // Read before the message is built, which could change errno. A node that sysfs lists but
        // the device directory lacks counts as no device.
        const bool missing = errno == ENOENT;
        lastError_ = errnoText(found.node.c_str());
        return missing ? LayerStatus::NoDevice : LayerStatus::OpenFailed;
    }
    int version = 0;
    // The version is one number, 30536 for 3.5.36, so a plain comparison works. A node of another
    // driver normally rejects the ioctl.
    if (::ioctl(fd, SG_GET_VERSION_NUM, &version) < 0 || version < kMinSgVersion) {
        lastError_ = found.node.string() + ": not a SCSI generic device";
        ::close(fd);
        return LayerStatus::NotScsiGeneric;
    }
    // Descriptor and address are set together, and only after the checks; execute() relies on the
    // pair matching.
    fd_ = fd;
    openAddress_ = address;
    return LayerStatus::Ready;
}

CommandStatus SgTransport::execute(const ScsiRequest& request) {
    if (fd_ < 0 || !(openAddress_ == request.address)) {
        if (probe(request.address) != LayerStatus::Ready) return CommandStatus::NotSent;
    }
    // Must come before makeHeader(), which narrows the CDB size to one byte and the length to 32
    // bits.
    if (!sgio::wellFormed(request)) {
        lastError_ = "malformed request";
        return CommandStatus::NotSent;
    }
    unsigned char sense[32] = {};
    sg_io_hdr_t io = sgio::makeHeader(request, sense);
    // A negative result means the call itself failed, so errno holds the reason. A command that
    // was run and failed returns normally, with its codes in the header.
    if (::ioctl(fd_, SG_IO, &io) < 0) {
        lastError_ = errnoText("SG_IO");
        return CommandStatus::Failed;
    }
    const CommandStatus status = sgio::interpret(io);
    lastError_ = status == CommandStatus::Completed ? std::string() : sgio::describe(io);
    return status;
}

namespace sgio {

bool wellFormed(const ScsiRequest& request) {
    return !request.cdb.empty() && request.cdb.size() <= 16 && request.transferLength() <= UINT_MAX;
}

sg_io_hdr_t makeHeader(const ScsiRequest& request, std::span<unsigned char> sense) {
    sg_io_hdr_t io;
    // Fields not set below stay zero; a zero iovec_count, for one, makes dxferp a plain buffer
    // instead of a scatter list.
    std::memset(&io, 0, sizeof io);
    io.interface_id = 'S';
    io.cmd_len = static_cast<unsigned char>(request.cdb.size());
    io.cmdp = const_cast<unsigned char*>(request.cdb.data());
    // The header keeps the sense size in one byte, hence the cap at 255.
    io.mx_sb_len = static_cast<unsigned char>(std::min<size_t>(sense.size(), 255));
    io.sbp = sense.data();
    // Zero would mean the driver's own default; a request always gets a limit of its own.
    io.timeout = static_cast<unsigned>(std::clamp<long long>(request.timeout.count(), 1, UINT_MAX));
    io.dxfer_len = static_cast<unsigned>(request.transferLength());
    switch (request.direction) {
    case DataDirection::FromDevice:
        io.dxfer_direction = SG_DXFER_FROM_DEV;
        io.dxferp = request.dataIn.data();
        break;
    case DataDirection::ToDevice:
        io.dxfer_direction = SG_DXFER_TO_DEV;
        // The driver only reads an outgoing buffer.
        io.dxferp = const_cast<uint8_t*>(request.dataOut.data());
        break;
    case DataDirection::None:
        io.dxfer_direction = SG_DXFER_NONE;
        io.dxfer_len = 0;
        break;
    }
    return io;
}

CommandStatus interpret(const sg_io_hdr_t& done) {
    // Tested first, as a timeout would otherwise be reported as a plain failure. The driver code
    // is in the low four bits: 0x26 still reads as 0x06.
    if (done.host_status == kHostTimedOut || (done.driver_status & 0x0F) == kDriverTimedOut)
        return CommandStatus::TimedOut;
    if ((done.info & SG_INFO_OK_MASK) != SG_INFO_OK) return CommandStatus::Failed;
    return CommandStatus::Completed;
}

std::string describe(const sg_io_hdr_t& done) {
    char text[96];
    // A host timeout reads "timed out: status 00, host 0003, driver 0000"; snprintf cuts the text
    // to fit the buffer.
    std::snprintf(text, sizeof text, "%s: status %02x, host %04x, driver %04x", toText(interpret(done)),
                  done.status, done.host_status, done.driver_status);
    return text;
}

}  // namespace sgio

}  // namespace pl::aspi
