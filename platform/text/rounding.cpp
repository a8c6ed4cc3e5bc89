/*
 * Reads decimal numbers from text and writes whole ones with a sign place. Both readers measure
 * the text with numberLength before converting it. Thus strtod sees only plain decimal forms, and
 * its hex, inf and nan spellings are not accepted.
 */
#include "platform/text/rounding.h"

#include <cstdlib>

namespace pl {
namespace {

std::string_view trimBlanks(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

// Length of the longest decimal number at the start of s (sign, digits, fraction, exponent).
std::size_t numberLength(std::string_view s) {
    std::size_t i = 0, digits = 0;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, ++digits;
    if (i < s.size() && s[i] == '.') {
        ++i;
        while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, ++digits;
    }
    // A sign or point alone is no number, while "5." and ".5" are.
    if (digits == 0) return 0;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        std::size_t j = i + 1;
        if (j < s.size() && (s[j] == '+' || s[j] == '-')) ++j;
        std::size_t k = j;
        while (k < s.size() && s[k] >= '0' && s[k] <= '9') ++k;
        // The exponent counts only if it has a digit: "2e+" gives length 1, "2e+3" gives 4.
        if (k > j) i = k;
    }
    return i;
}

double toDouble(std::string_view s) {
    // strtod needs a terminating null, which a view need not have.
    std::string copy(s);
    return std::strtod(copy.c_str(), nullptr);
}

}  // namespace

std::optional<double> ParseNumber(std::string_view text) {
    text = trimBlanks(text);
    std::size_t n = numberLength(text);
    if (n == 0 || n != text.size()) return std::nullopt;
    return toDouble(text);
}

double LeadingNumber(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    std::size_t n = numberLength(text);
    return n ? toDouble(text.substr(0, n)) : 0.0;
}

std::string SignPlaceNumber(long long n) {
    return n < 0 ? std::to_string(n) : " " + std::to_string(n);
}

}  // namespace pl
