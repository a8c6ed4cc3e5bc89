#pragma once

#include <cmath>
#include <string>

namespace pl::audio {

// Audio that a decoder could not deliver as the file once held it: damaged frames it dropped or
// concealed, bytes it skipped to find the next frame, a stream that stops before the length it
// states exactly. In seconds of the input; `from` is where the first loss starts.
struct AudioLoss {
    double seconds = 0;
    double from = 0;
    bool cut = false;  // all of it is the end of a stream that the file stops before
    // Damage found whose extent is unknown, in the decoder's words; the seconds do not count it.
    std::string unmeasured{};
    // The stream stops without its end, and nothing in the file tells how much of it is missing.
    bool endMissing = false;

    bool any() const { return seconds > 0; }
    // Damage inside the stream: `length` seconds from `at` on. The earliest start is kept.
    void add(double at, double length) {
        if (!(length > 0) || !std::isfinite(length)) return;
        if (!any() || at < from) from = at < 0 ? 0 : at;
        seconds += length;
        cut = false;
    }
    // The file stops at `at`, `length` seconds before the stream's stated end.
    void cutAt(double at, double length) {
        const bool before = any();
        add(at, length);
        cut = any() && !before;
    }
};

}  // namespace pl::audio
