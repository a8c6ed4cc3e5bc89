/*
 * Turns text bytes of uncertain encoding into UTF-8. decodeText chooses the reading: it looks for
 * a UTF-16 mark, then validates the whole input as UTF-8, and falls back to the single-byte table
 * last. Both converting paths write through appendUtf8, while validation and character counting
 * share sequenceLength. Nothing is kept between calls, and no input is refused.
 */
#include "platform/text/legacy_text.h"

#include <cstdint>

namespace pl::text {
namespace {

// 0x80..0x9F of Windows-1252; 0 marks the bytes the code page leaves unassigned.
constexpr char16_t kHigh[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
    0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

// Does not check cp: callers must pass no surrogate and nothing past U+10FFFF. U+20AC takes the
// three-byte branch and becomes E2 82 AC.
void appendUtf8(std::string& out, uint32_t cp) {
    if (cp < 0x80) {
        out += char(cp);
    } else if (cp < 0x800) {
        out += char(0xC0 | (cp >> 6));
        out += char(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += char(0xE0 | (cp >> 12));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    } else {
        out += char(0xF0 | (cp >> 18));
        out += char(0x80 | ((cp >> 12) & 0x3F));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    }
}

// UTF-16 after its byte-order mark, in the order the mark tells. An unpaired surrogate and a
// last odd byte become U+FFFD, so nothing else of the text is lost.
std::string utf16ToUtf8(std::string_view bytes, bool bigEndian) {
    auto unit = [&](std::size_t i) {
        // Without the casts a signed char of 0x80 or more would sign-extend and spoil the combined
        // unit.
        const auto a = static_cast<uint8_t>(bytes[i]), b = static_cast<uint8_t>(bytes[i + 1]);
        return bigEndian ? uint32_t(a << 8 | b) : uint32_t(b << 8 | a);
    };
    std::string out;
    out.reserve(bytes.size());
    std::size_t i = 2;
    for (; i + 1 < bytes.size(); i += 2) {
        uint32_t cp = unit(i);
        // A high surrogate needs a whole second unit after it, hence i + 3.
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 3 < bytes.size()) {
            const uint32_t low = unit(i + 2);
            if (low >= 0xDC00 && low <= 0xDFFF) {
                // D83D DE00 gives 0x10000 + 0xF400 + 0x200 = U+1F600.
                cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
                i += 2;
            }
        }
        // Only the lone half is replaced; the unit after it is still decoded on its own.
        if (cp >= 0xD800 && cp <= 0xDFFF) cp = 0xFFFD;
        appendUtf8(out, cp);
    }
    if (i < bytes.size()) appendUtf8(out, 0xFFFD);
    return out;
}

// Length of the UTF-8 sequence starting at s[i], or 0 when it is not a valid one.
std::size_t sequenceLength(std::string_view s, std::size_t i) {
    auto b = [&](std::size_t k) { return static_cast<uint8_t>(s[k]); };
    uint8_t c = b(i);
    if (c < 0x80) return 1;
    std::size_t n;
    uint32_t cp;
    // C0 and C1 could only begin overlong two-byte forms, so starting at C2 spares n == 2 the
    // check below.
    if (c >= 0xC2 && c <= 0xDF) { n = 2; cp = c & 0x1F; }
    else if (c >= 0xE0 && c <= 0xEF) { n = 3; cp = c & 0x0F; }
    else if (c >= 0xF0 && c <= 0xF4) { n = 4; cp = c & 0x07; }
    else return 0;
    if (i + n > s.size()) return 0;
    for (std::size_t k = 1; k < n; ++k) {
        if ((b(i + k) & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (b(i + k) & 0x3F);
    }
    // Overlong forms, surrogates and code points past U+10FFFF are invalid.
    if ((n == 3 && cp < 0x800) || (n == 4 && cp < 0x10000) || cp > 0x10FFFF ||
        (cp >= 0xD800 && cp <= 0xDFFF))
        return 0;
    return n;
}

}  // namespace

bool isValidUtf8(std::string_view s) {
    for (std::size_t i = 0; i < s.size();) {
        std::size_t n = sequenceLength(s, i);
        if (n == 0) return false;
        i += n;
    }
    return true;
}

std::string windows1252ToUtf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size() + bytes.size() / 4);
    for (char ch : bytes) {
        uint8_t c = static_cast<uint8_t>(ch);
        uint32_t cp = c;
        if (c >= 0x80 && c <= 0x9F && kHigh[c - 0x80] != 0) cp = kHigh[c - 0x80];
        appendUtf8(out, cp);
    }
    return out;
}

std::string decodeText(std::string_view bytes) {
    if (bytes.substr(0, 2) == "\xFF\xFE") return utf16ToUtf8(bytes, false);
    if (bytes.substr(0, 2) == "\xFE\xFF") return utf16ToUtf8(bytes, true);
    if (isValidUtf8(bytes)) {
        // The mark is itself valid UTF-8 (U+FEFF), so it passes validation and must be removed
        // here.
        if (bytes.substr(0, 3) == "\xEF\xBB\xBF") bytes.remove_prefix(3);
        return std::string(bytes);
    }
    return windows1252ToUtf8(bytes);
}

// Returns a view into the caller's bytes, valid only as long as they are.
std::string_view firstChars(std::string_view utf8, std::size_t maxChars) {
    std::size_t i = 0;
    for (std::size_t count = 0; i < utf8.size() && count < maxChars; ++count) {
        std::size_t n = sequenceLength(utf8, i);
        // An invalid byte counts as one character, so the loop still advances.
        i += n ? n : 1;
    }
    return utf8.substr(0, i < utf8.size() ? i : utf8.size());
}

}  // namespace pl::text
