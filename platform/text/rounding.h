#pragma once

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

// Number helpers shared by every window: "rounded" always means to the nearest whole number
// with halves going to the even neighbour (2.5 -> 2, 3.5 -> 4), and places and sizes given in
// twips convert to pixels at 15 twips per pixel (96 dots per inch).
namespace pl {

inline constexpr int kTwipsPerPixel = 15;

// Nearest whole number, halves to even. Not for NaN or values beyond the range of long long.
constexpr long long RoundHalfEven(double v) {
    double f = v < 0 ? -static_cast<double>(static_cast<long long>(-v)) : static_cast<double>(static_cast<long long>(v));
    if (f > v) f -= 1;  // floor
    double diff = v - f;
    long long r = static_cast<long long>(f);
    if (diff > 0.5) return r + 1;
    if (diff < 0.5) return r;
    return (r % 2 == 0) ? r : r + 1;
}

// Whole pixels for a length in twips: the length rounded, then divided dropping the remainder.
constexpr int TwipsToPixels(double twips) {
    return static_cast<int>(RoundHalfEven(twips) / kTwipsPerPixel);
}
constexpr double PixelsToTwips(int pixels) { return static_cast<double>(pixels) * kTwipsPerPixel; }

// A rounded value when it fits the type, else nothing (an overflow).
inline std::optional<int16_t> ToInt16(double v) {
    if (!std::isfinite(v) || v < -32768.5 || v > 32767.5) return std::nullopt;
    long long r = RoundHalfEven(v);
    if (r < std::numeric_limits<int16_t>::min() || r > std::numeric_limits<int16_t>::max()) return std::nullopt;
    return static_cast<int16_t>(r);
}
inline std::optional<int32_t> ToInt32(double v) {
    if (!std::isfinite(v) || v < -2147483648.5 || v > 2147483647.5) return std::nullopt;
    long long r = RoundHalfEven(v);
    if (r < std::numeric_limits<int32_t>::min() || r > std::numeric_limits<int32_t>::max()) return std::nullopt;
    return static_cast<int32_t>(r);
}

// A whole text that is a decimal number, blanks around it allowed ("  7.5 ", "-3", "1e3");
// nothing for anything else ("abc", "", "7 8").
std::optional<double> ParseNumber(std::string_view text);

// The number a text begins with, after leading blanks; 0 when it does not begin with one
// (" 2.6x" -> 2.6, "abc" -> 0). Used where a stored value may carry a leading blank.
double LeadingNumber(std::string_view text);

// A number with a place for its sign: one blank before a number that is not negative
// (3 -> " 3", -3 -> "-3"). The form of [LANGUE] VALUE and [Track] COLOR.
std::string SignPlaceNumber(long long n);

}  // namespace pl
