#include "controls/Ostrafen/decoder_table.h"

#include <algorithm>

namespace pl::ostrafen {

namespace {

// Program names without ".exe". Where the Linux programs differ from their Windows builds:
// - wvunpack takes a lone "-" for standard input, so its output is named with "-o -"; "-w"
//   makes it write a RIFF WAV even for a file first packed from another container;
// - flac writes an extensible WAV header for more than 16 bits unless asked for the plain one;
// - xmp takes no "--stereo" (stereo is its default) and refuses to start when given it.
const std::vector<DecoderEntry>& table() {
    static const std::vector<DecoderEntry> t = {
        {{".wv"}, {"wvunpack -w # -o -"}},
        {{".la"}, {"la -console #"}},
        {{".pac", ".lpac", ".lpa"}, {"lpac -o -x #"}},
        {{".fla", ".flac"}, {"flac -d -s -c --force-legacy-wave-format - < #"}},
        {{".rka", ".rkau"}, {"rkau # -"}},
        {{".sz"}, {"szip -d < #"}},
        {{".sz2"}, {"szip2 -d < #"}},
        {{".ofr"}, {"optimfrog d # -"}},
        {{".ape"}, {"mac # - -d"}},
        {{".shn", ".shorten"}, {"shorten -x # -", "shortn32 -x # -"}},
        {{".mod"}, {"xmp -b16 -c -f44100 -o- #"}, true},
    };
    return t;
}

}  // namespace

const DecoderEntry* findDecoder(std::string_view extension) {
    for (const DecoderEntry& e : table())
        if (std::find(e.extensions.begin(), e.extensions.end(), extension) != e.extensions.end()) return &e;
    return nullptr;
}

DecoderCommand expandTemplate(std::string_view tmpl, const std::string& inputName) {
    std::vector<std::string_view> words;
    for (size_t at = 0; at < tmpl.size();) {
        const size_t end = std::min(tmpl.find(' ', at), tmpl.size());
        if (end > at) words.push_back(tmpl.substr(at, end - at));
        at = end + 1;
    }
    DecoderCommand c;
    if (words.empty()) return c;
    c.program = std::string(words[0]);
    const std::string asArgument = inputName.starts_with('-') ? "./" + inputName : inputName;
    for (size_t i = 1; i < words.size(); ++i) {
        if (words[i] == "<" && i + 1 < words.size() && words[i + 1] == "#") {
            c.inputOnStdin = true;
            ++i;
        } else if (words[i] == "#") {
            c.args.push_back(asArgument);
        } else {
            c.args.emplace_back(words[i]);
        }
    }
    return c;
}

}  // namespace pl::ostrafen
