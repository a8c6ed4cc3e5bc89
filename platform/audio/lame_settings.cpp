/*
 * Turns preset numbers, preset names and LAME option text into field values of a LameSettings. Two
 * helpers write the groups of fields that constant and variable bitrate presets have in common,
 * and the preset methods choose their arguments. The command-line parser splits its text at
 * blanks, applies the options from left to right to a copy, and writes the copy back once the last
 * token is accepted. Since a preset overwrites many fields, its place among the options matters:
 * whatever follows it adjusts it, whatever precedes it may be lost.
 */
#include "platform/audio/lame_settings.h"

#include <cmath>
#include <cstdlib>
#include <sstream>
#include <vector>

namespace pl::audio {
namespace {

// Leaves EncoderQuality alone, so each caller sets it afterwards. The VBR fields and AbrBitrate
// also keep their earlier values.
void cbr(LameSettings& s, int rate, int kbps, int channels, int mode, int lowpass) {
    s.VbrCodingMethod = -1;
    s.SamplingFrequency = rate;
    s.Mp3Bitrate = kbps;
    s.ChannelCount = channels;
    // For mono the stereo mode is left as it was, so a later change back to two channels finds the
    // earlier choice.
    if (channels == 2) s.ChannelMode = mode;
    s.LowpassFrequency = lowpass;
    s.HighpassFrequency = -1;
}

// Fixes the output at 44100 Hz joint stereo; the callers vary only the method, the two qualities
// and the upper bitrate.
void vbr(LameSettings& s, int method, int vbrQuality, int encoderQuality, int maxKbps) {
    s.VbrCodingMethod = method;
    s.VbrQuality = static_cast<int16_t>(vbrQuality);
    s.EncoderQuality = static_cast<int16_t>(encoderQuality);
    s.SamplingFrequency = 44100;
    s.ChannelCount = 2;
    s.ChannelMode = 2;
    // This field is the lower bound under VBR, so a preset replaces an earlier -b: "-b 128
    // --preset standard" ends at 32, while "--preset standard -b 128" ends at 128.
    s.Mp3Bitrate = 32;
    s.VbrMaxBitrate = maxKbps;
    s.LowpassFrequency = -1;
    s.HighpassFrequency = -1;
    s.WriteVbrHeader = true;
    s.StrictMinBitrate = false;
}

// The strict comparison keeps the earlier, lower rate on a tie: 11512.5 Hz is 487.5 from both
// 11025 and 12000 and gives 11025. Input beyond either end of the table gives the end entry, so
// 96000 becomes 48000.
int nearestRate(double hz) {
    int best = kMp3Rates[0];
    for (int r : kMp3Rates)
        if (std::fabs(r - hz) < std::fabs(best - hz)) best = r;
    return best;
}

bool toInt(const std::string& text, int lo, int hi, int& out) {
    char* end = nullptr;
    const long v = std::strtol(text.c_str(), &end, 10);
    // The whole text must be a number, so "128k" is refused. Empty text needs its own test,
    // because strtol would return 0 with end on the terminator, which a range starting at 0 would
    // accept. Overflow yields the limits of long, which fall outside the ranges used here.
    if (text.empty() || *end != '\0' || v < lo || v > hi) return false;
    out = static_cast<int>(v);
    return true;
}

bool toKhz(const std::string& text, double lo, double hi, double& out) {
    char* end = nullptr;
    const double v = std::strtod(text.c_str(), &end);
    // Written as a negated "in range" test so that NaN, which strtod accepts as text, is refused:
    // both comparisons with it are false.
    if (text.empty() || *end != '\0' || !(v >= lo && v <= hi)) return false;
    out = v;
    return true;
}

bool namedPreset(LameSettings& s, const std::string& name) {
    static const char* const kNames[] = {"phone", "sw", "am", "fm", "voice", "radio",
                                         "tape", "hifi", "cd", "studio", "r3mix"};
    // Position plus one is the preset number, from "phone" at 0 for preset 1 to "r3mix" at 10 for
    // preset 11. The order of the names must therefore follow the cases of ApplyPreset, and the
    // bound must match the length of the array.
    for (int i = 0; i < 11; ++i)
        if (name == kNames[i]) return s.ApplyPreset(i + 1);
    if (name == "standard") return s.ApplyAltPreset(2);
    if (name == "extreme") return s.ApplyAltPreset(4);
    if (name == "insane") return s.ApplyAltPreset(5);
    return false;
}

}  // namespace

bool LameSettings::ApplyPreset(int preset) {
    switch (preset) {
    case 1: cbr(*this, 8000, 16, 1, ChannelMode, 3200); break;     // Phone
    case 2: cbr(*this, 11025, 24, 1, ChannelMode, 4800); break;    // SW
    case 3: cbr(*this, 16000, 32, 1, ChannelMode, 7200); break;    // AM
    case 4: cbr(*this, 22050, 64, 2, 2, 9950); break;              // FM
    case 5: cbr(*this, 32000, 56, 1, ChannelMode, 12000); break;   // Voice
    case 6: cbr(*this, 44100, 112, 2, 2, 15000); break;            // Radio
    case 7: cbr(*this, 44100, 128, 2, 2, 16000); break;            // Tape
    case 8: cbr(*this, 44100, 160, 2, 2, 17500); break;            // HiFi
    case 9: cbr(*this, 44100, 192, 2, 1, -1); break;               // CD
    case 10: cbr(*this, 44100, 256, 2, 1, -1); break;              // Studio
    case 11: vbr(*this, 3, 3, 2, 320); break;                      // R3Mix
    default: return false;
    }
    // Presets 1 to 5 get quality 5 and 6 to 10 get 2. Preset 11 is left out because vbr() has
    // already set its quality.
    if (preset <= 10) EncoderQuality = preset <= 5 ? 5 : 2;
    return true;
}

// Each fast variant shares its VBR quality with the slower one after it, but uses method 2 with
// encoder quality 5 instead of method 3 with 2.
bool LameSettings::ApplyAltPreset(int preset) {
    switch (preset) {
    case 1: vbr(*this, 2, 2, 5, 320); break;  // Fast Standard
    case 2: vbr(*this, 3, 2, 2, 320); break;  // Standard
    case 3: vbr(*this, 2, 0, 5, 320); break;  // Fast Extreme
    case 4: vbr(*this, 3, 0, 2, 320); break;  // Extreme
    case 5:                                   // Insane
        cbr(*this, 44100, 320, 2, 2, -1);
        EncoderQuality = 2;
        break;
    default: return false;
    }
    return true;
}

Result LameSettings::ApplyCommandLine(const std::string& commandLine) {
    std::vector<std::string> tokens;
    {
        std::istringstream in(commandLine);
        std::string t;
        while (in >> t) tokens.push_back(t);
    }
    LameSettings s = *this;  // applied to a copy, so a refused line changes nothing
    auto refuse = [](const std::string& why) { return Result::fail(Status::Malformed, why); };
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        const std::string& opt = tokens[i];
        // Moves i past the value so that the loop doesn't read it as an option. The next token is
        // taken whatever it looks like: in "-b --cbr" the text "--cbr" becomes the value and fails
        // as a number. The reference opt was bound before the move, so messages still name the
        // option.
        auto value = [&](std::string& out) {
            if (i + 1 >= tokens.size()) return false;
            out = tokens[++i];
            return true;
        };
        std::string v;
        int n = 0;
        double khz = 0;
        if (opt == "-b" || opt == "-B") {
            if (!value(v) || !toInt(v, 8, 320, n)) return refuse(opt + " needs a bitrate of 8 to 320 kbit/s");
            (opt == "-b" ? s.Mp3Bitrate : s.VbrMaxBitrate) = n;
        } else if (opt == "--cbr") {
            s.VbrCodingMethod = -1;
        } else if (opt == "--abr") {
            if (!value(v) || !toInt(v, 8, 320, n)) return refuse("--abr needs a bitrate of 8 to 320 kbit/s");
            s.VbrCodingMethod = 4;
            s.AbrBitrate = static_cast<int16_t>(n);
        } else if (opt == "-v" || opt == "--vbr-new") {
            s.VbrCodingMethod = 2;
        } else if (opt == "--vbr-old") {
            s.VbrCodingMethod = 1;
        } else if (opt == "-V") {
            if (!value(v) || !toInt(v, 0, 9, n)) return refuse("-V needs a quality of 0 to 9");
            s.VbrQuality = static_cast<int16_t>(n);
            // A VBR method already chosen is kept: "-v -V 2" stays with method 2. From CBR or ABR
            // the method becomes 3, as in "--abr 160 -V 2".
            if (s.VbrCodingMethod < 0 || s.VbrCodingMethod == 4) s.VbrCodingMethod = 3;
        } else if (opt == "-q") {
            if (!value(v) || !toInt(v, 0, 9, n)) return refuse("-q needs a quality of 0 to 9");
            s.EncoderQuality = static_cast<int16_t>(n);
        } else if (opt == "-h") {
            s.EncoderQuality = 2;
        } else if (opt == "-f") {
            s.EncoderQuality = 7;
        } else if (opt == "-m") {
            // The length test makes the first character the whole value, so "joint" is refused
            // instead of being read as j.
            if (!value(v) || v.size() != 1) return refuse("-m needs one of m, s, j, f, d");
            switch (v[0]) {
            case 'm': s.ChannelCount = 1; break;
            case 's': s.ChannelCount = 2; s.ChannelMode = 1; break;
            case 'j': s.ChannelCount = 2; s.ChannelMode = 2; break;
            case 'f': s.ChannelCount = 2; s.ChannelMode = 3; break;
            case 'd': s.ChannelCount = 2; s.ChannelMode = 4; break;
            default: return refuse("-m needs one of m, s, j, f, d");
            }
        } else if (opt == "-a") {
            s.ChannelCount = 1;
        } else if (opt == "-s" || opt == "--resample") {
            if (!value(v) || !toKhz(v, 1, 192, khz)) return refuse(opt + " needs a rate in kHz");
            // The value is in kHz: "44" becomes 44000 and snaps to 44100, whereas "44100" is over
            // the limit of 192 and is refused.
            s.SamplingFrequency = nearestRate(khz * 1000.0);
        } else if (opt == "--lowpass" || opt == "--highpass" || opt == "--lowpass-width" || opt == "--highpass-width") {
            // The lower limit of 0.001 kHz rounds to 1 Hz, so an option can't produce the special
            // values 0 and -1.
            if (!value(v) || !toKhz(v, 0.001, 48, khz)) return refuse(opt + " needs a frequency in kHz");
            const int hz = static_cast<int>(std::lround(khz * 1000.0));
            if (opt == "--lowpass") s.LowpassFrequency = hz;
            else if (opt == "--highpass") s.HighpassFrequency = hz;
            else if (opt == "--lowpass-width") s.LowpassWidth = hz;
            else s.HighpassWidth = hz;
        } else if (opt == "-k") {
            s.LowpassFrequency = -1;
            s.HighpassFrequency = -1;
        } else if (opt == "-p") {
            s.ErrorProtection = true;
        } else if (opt == "-t") {
            s.WriteVbrHeader = false;
        } else if (opt == "-F") {
            s.StrictMinBitrate = true;
        } else if (opt == "--strictly-enforce-ISO") {
            s.StrictISOCompliance = true;
        } else if (opt == "--nores") {
            s.BitReservoir = false;
        } else if (opt == "--noshort") {
            s.ShortBlocks = false;
        } else if (opt == "--short" || opt == "--allshort") {
            s.ShortBlocks = true;
        } else if (opt == "--athonly" || opt == "--noath" || opt == "--athshort") {
            s.ATHControl = opt == "--athonly" ? 1 : opt == "--noath" ? 2 : 3;
        } else if (opt == "-e") {
            if (!value(v) || (v != "n" && v != "5" && v != "c")) return refuse("-e needs one of n, 5, c");
            s.Emphasis = v == "n" ? 0 : v == "5" ? 1 : 2;
        } else if (opt == "--preset") {
            if (!value(v)) return refuse("--preset needs a name or a bitrate");
            if (v == "fast") {
                std::string w;
                // The two-word names take a second token here, since blanks have already split
                // them. If the line ends after "fast", w is still empty in the message.
                if (!value(w) || (w != "standard" && w != "extreme")) return refuse("unknown preset fast " + w);
                s.ApplyAltPreset(w == "standard" ? 1 : 3);
            } else if (toInt(v, 8, 320, n)) {
                // Only the method and the mean bitrate change, as with --abr. A number outside 8
                // to 320 goes on to the name lookup and is refused there as unknown.
                s.VbrCodingMethod = 4;
                s.AbrBitrate = static_cast<int16_t>(n);
            } else if (!namedPreset(s, v)) {
                return refuse("unknown preset " + v);
            }
        } else {
            return refuse("unknown option " + opt);
        }
    }
    *this = s;
    // Blank text gives no tokens, so the copy written back equals the old settings.
    return {};
}

}  // namespace pl::audio
