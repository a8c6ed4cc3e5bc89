/*
 * Recognises a fixed set of English sentences at the start of an error reason. One table, indexed
 * by the enum's value, serves both directions: ownWordsText looks a text up, while ownWordsOpening
 * tries every entry and keeps the longest match.
 */
#include "platform/file/own_words.h"

#include <string>

namespace pl::file {

namespace {

// Entries stand in the order of OwnWords, since both functions convert between index and enum
// value. An entry too few would still compile and leave a null pointer at the end.
constexpr const char* kTexts[kOwnWordsCount] = {
    "cannot open %1",
    "cannot read the tags of %1",
    "cannot create a file in %1",
    "cannot create a temporary folder in %1",
    "cannot create a temporary file in %1",
    "cannot create %1",
    "the output folder does not exist: %1",
    "cannot move the finished file onto %1",
    "no space left to write %1",
    "cannot write %1",
    "cannot read %1",
    "cannot seek in %1",
    "cannot open for tagging",
    "cannot save the tags",
    "cannot read the file",
    "cannot read the stream information",
};

}  // namespace

const char* ownWordsText(OwnWords words) { return kTexts[int(words)]; }

std::optional<OwnWords> ownWordsOpening(std::string_view reason, std::size_t* rest) {
    std::optional<OwnWords> found;
    std::size_t foundLength = 0;
    for (int i = 0; i < kOwnWordsCount; ++i) {
        const std::string_view text = kTexts[i];
        const std::size_t mark = text.find("%1");
        std::size_t length = 0;
        if (mark != std::string_view::npos) {
            // Words that a path follows: "cannot write audio data" is not "cannot write <path>".
            const std::string_view head = text.substr(0, mark);
            // The size test goes first to keep reason[head.size()] in range. For "cannot open
            // /a.mp3" the head is 12 characters, so *rest becomes 12, the slash.
            if (reason.size() <= head.size() || reason.substr(0, head.size()) != head || reason[head.size()] != '/')
                continue;
            length = head.size();
        } else {
            if (reason.substr(0, text.size()) != text) continue;
            if (reason.size() != text.size() && reason.substr(text.size(), 2) != ": ") continue;
            length = text.size();
        }
        if (length > foundLength) {
            found = OwnWords(i);
            foundLength = length;
        }
    }
    if (found && rest) *rest = foundLength;
    return found;
}

}  // namespace pl::file
