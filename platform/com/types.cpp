/*
 * Turns identities and result codes into text, and text back into identities. `Guid::parse`
 * reports bad text by an empty optional, while `guid` builds on it and throws instead. The
 * header's interface constants call `guid` while the program is still initialising, so nothing
 * here may depend on other static objects being ready.
 */
#include "platform/com/types.h"

#include <cstdio>
#include <stdexcept>

namespace pl::com {

namespace {

// Gives -1 for anything that is not a hex digit, so the caller can test both halves of a byte at
// once.
int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

std::optional<Guid> Guid::parse(std::string_view t) {
    // 38 characters are the 36 of the plain form plus both braces; a text with only one brace has
    // 37 and fails the length test below.
    if (t.size() == 38 && t.front() == '{' && t.back() == '}') t = t.substr(1, 36);
    if (t.size() != 36 || t[8] != '-' || t[13] != '-' || t[18] != '-' || t[23] != '-') return std::nullopt;
    uint8_t bytes[16];
    size_t pos = 0;
    for (int i = 0; i < 16; ++i) {
        // After four bytes `pos` is 8, on the first dash, and moves to 9 before the next pair is
        // read.
        if (t[pos] == '-') ++pos;
        const int hi = hexValue(t[pos]);
        const int lo = hexValue(t[pos + 1]);
        if (hi < 0 || lo < 0) return std::nullopt;
        bytes[i] = static_cast<uint8_t>(hi * 16 + lo);
        pos += 2;
    }
    Guid g;
    // The text runs from the most significant byte down, so shifts build the number whatever the
    // host's byte order: DA, 16, 07, 8B give 0xDA16078B.
    g.data1 = (uint32_t(bytes[0]) << 24) | (uint32_t(bytes[1]) << 16) | (uint32_t(bytes[2]) << 8) | bytes[3];
    g.data2 = static_cast<uint16_t>((bytes[4] << 8) | bytes[5]);
    g.data3 = static_cast<uint16_t>((bytes[6] << 8) | bytes[7]);
    for (int i = 0; i < 8; ++i) g.data4[i] = bytes[8 + i];
    return g;
}

std::string Guid::toString() const {
    // The text takes 38 characters and the terminating zero.
    char buf[40];
    std::snprintf(buf, sizeof buf, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", data1, data2, data3,
                  data4[0], data4[1], data4[2], data4[3], data4[4], data4[5], data4[6], data4[7]);
    return buf;
}

Guid guid(std::string_view text) {
    auto g = Guid::parse(text);
    if (!g) throw std::invalid_argument("malformed identity: " + std::string(text));
    return *g;
}

std::string resultText(HRESULT hr) {
    const char* what = nullptr;
    switch (hr) {
    case kOk: what = "success"; break;
    case kFalse: what = "success (false)"; break;
    case kNotImplemented: what = "not implemented"; break;
    case kNoInterface: what = "interface not supported"; break;
    case kPointer: what = "null pointer"; break;
    case kFail: what = "unspecified failure"; break;
    case kAccessDenied: what = "access denied"; break;
    case kInvalidArg: what = "invalid argument"; break;
    case kOutOfMemory: what = "out of memory"; break;
    case kFileNotFound: what = "file not found"; break;
    case kNoAggregation: what = "class cannot be aggregated"; break;
    case kClassNotAvailable: what = "class not available from this library"; break;
    case kClassNotRegistered: what = "class not registered"; break;
    case kRegistryReadFailed: what = "registry could not be read"; break;
    case kDllNotFound: what = "library not found or not loadable"; break;
    case kErrorInDll: what = "library lacks its entry points"; break;
    case kSelfRegTypeLib: what = "type library could not be registered"; break;
    case kSelfRegClass: what = "class could not be registered"; break;
    case kUnknownName: what = "unknown member name"; break;
    case kMemberNotFound: what = "member not found"; break;
    case kTypeMismatch: what = "argument type mismatch"; break;
    case kBadParamCount: what = "wrong number of arguments"; break;
    case kOverflow: what = "argument out of range"; break;
    case kException: what = "exception in member"; break;
    default: break;
    }
    char buf[16];
    // The cast makes a negative code print as its eight hex digits.
    std::snprintf(buf, sizeof buf, "0x%08X", static_cast<uint32_t>(hr));
    return what ? std::string(buf) + " (" + what + ")" : std::string(buf);
}

}  // namespace pl::com
