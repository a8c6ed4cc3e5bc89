#pragma once

#include <filesystem>
#include <string>
#include <string_view>

// Private-profile settings files: "[Section]" header lines followed by "key=value" lines.
//
// Our own reader and writer, with the semantics the programs rely on:
// - sections and keys match without regard to (ASCII) case or blanks around them; the first
//   match counts;
// - a value comes back exactly as stored after the "=" (no trimming, no unquoting), cut to at
//   most kMaxValueChars characters, as through a 255-character buffer;
// - a missing file, section or key reads as the empty text;
// - a write creates the file and the section when missing, replaces the key's value in place
//   (the key keeps its spelling) and keeps every other line and its order;
// - a write goes to a temporary file beside the target that is then renamed over it, so a
//   crash or a full disk leaves the old file whole;
// - files are UTF-8; a file that is not valid UTF-8 is read as Windows-1252 (and written back
//   as UTF-8 by the next write).
// QSettings is no substitute: it escapes keys and rewrites the whole file in its own order.
namespace pl {

inline constexpr std::size_t kMaxValueChars = 254;

// The value of key in section, or "" when the file, the section or the key is missing.
std::string ReadIniString(const std::filesystem::path& iniPath, std::string_view section,
                          std::string_view key);

// Writes key=value into section. Returns false, leaving the file as it was, when the file
// cannot be read or written, or when the section, key or value would not survive a read back
// (a line break or NUL anywhere, "]" in the section, "=" in the key, an empty section or key,
// text that is not UTF-8).
// A failed write that stores a user's choice is reported to the user.
[[nodiscard]] bool WriteIniString(const std::filesystem::path& iniPath, std::string_view section,
                    std::string_view key, std::string_view value);

// Why the last WriteIniString into iniPath (as the caller names it) failed to write the file, as a
// reason the programs say in their user's language ("<path>: the file is too large", "<path>:
// the disk is full"); empty after one that succeeded or that refused its arguments. Kept for the
// program's run; callers on any thread.
std::string LastIniWriteFailure(const std::filesystem::path& iniPath);

}  // namespace pl
