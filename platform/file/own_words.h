#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

// Sentences in the platform layer's own words that start a reason handed up to the programs
// ("cannot open /a/b.mp3: <the library's words>"). The programs recognise them here and say them
// in the user's language; the path and any library's or system's words after it stay as they
// are. The order is that of the language lines that translate them.
namespace pl::file {

enum class OwnWords {
    // Followed by a path (an absolute one: the words are not taken for anything else).
    CannotOpen,            // "cannot open <path>"
    CannotReadTags,        // "cannot read the tags of <path>"
    CannotCreateFileIn,    // "cannot create a file in <folder>"
    CannotCreateTempFolderIn,
    CannotCreateTempFileIn,
    CannotCreate,          // "cannot create <path>"
    OutputFolderMissing,   // "the output folder does not exist: <folder>"
    CannotMoveFinished,    // "cannot move the finished file onto <path>"
    NoSpaceToWrite,        // "no space left to write <path>"
    CannotWrite,           // "cannot write <path>"
    CannotRead,            // "cannot read <path>"
    CannotSeek,            // "cannot seek in <path>"
    // Whole sentences, alone or followed by ": " and the library's words.
    CannotOpenForTagging,
    CannotSaveTags,
    CannotReadFile,
    CannotReadStreamInfo,
};
inline constexpr int kOwnWordsCount = int(OwnWords::CannotReadStreamInfo) + 1;

// The English words, a path's place marked "%1" (as the language lines mark it).
[[nodiscard]] const char* ownWordsText(OwnWords words);

// The words that `reason` starts with (the longest that fits), and in *rest where what follows
// them starts: the path for words followed by one, else the ": " before the library's words or
// the end. Nothing when it starts with none of them.
[[nodiscard]] std::optional<OwnWords> ownWordsOpening(std::string_view reason, std::size_t* rest = nullptr);

}  // namespace pl::file
