#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// Text files written by older tools (settings, language files) may be in the Windows-1252 code
// page, or in UTF-16 with a byte-order mark, instead of UTF-8. These helpers turn them into
// UTF-8, the only encoding used inside.
namespace pl::text {

bool isValidUtf8(std::string_view bytes);

// Every byte mapped through the Windows-1252 code page (the five unassigned bytes map to the
// C1 control characters of the same value, as Windows does).
std::string windows1252ToUtf8(std::string_view bytes);

// UTF-16 (little or big endian) when it starts with a byte-order mark; else UTF-8 as it stands
// (a leading byte-order mark dropped) when valid, else read as Windows-1252.
std::string decodeText(std::string_view bytes);

// The first maxChars characters (code points) of valid UTF-8 text.
std::string_view firstChars(std::string_view utf8, std::size_t maxChars);

}  // namespace pl::text
