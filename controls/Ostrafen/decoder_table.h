#pragma once

// Compressed inputs that an outside decoder program turns into a WAV stream (or raw PCM) on
// its standard output, chosen by the input name's extension.

#include <string>
#include <string_view>
#include <vector>

namespace pl::ostrafen {

struct DecoderEntry {
    std::vector<std::string_view> extensions;  // lower case, with the dot
    // Tried in order until one starts. "#" is the input name as one argument; "< #" gives the
    // input file to the program as its standard input instead.
    std::vector<std::string_view> templates;
    bool raw = false;  // output has no header: the raw defaults apply
};

// The entry for a lower-case extension, or nullptr.
[[nodiscard]] const DecoderEntry* findDecoder(std::string_view extension);

struct DecoderCommand {
    std::string program;            // the file name looked up in PATH
    std::vector<std::string> args;  // with the input name in place of "#"
    bool inputOnStdin = false;      // "< #"
};

// A name starting with "-" is made "./-…" so that no program takes it for an option.
[[nodiscard]] DecoderCommand expandTemplate(std::string_view tmpl, const std::string& inputName);

}  // namespace pl::ostrafen
