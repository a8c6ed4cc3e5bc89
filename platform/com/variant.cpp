/*
 * Converts the value a Variant holds, or the caller's variable it refers to, into the type asked
 * for. Numeric and Boolean requests share one path: `current` fetches the value, `asReal` makes it
 * a double, and the getter then rounds, checks the range or tests for zero. Text output has its
 * own branch in the string getter. A getter that fails leaves its output untouched, and the plain
 * accessors turn such a failure into 0, false or "".
 */
#include "platform/com/variant.h"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <strings.h>

namespace pl::com {

namespace {

std::string trim(const std::string& s) {
    const auto b = s.find_first_not_of(" \t");
    if (b == std::string::npos) return {};
    const auto e = s.find_last_not_of(" \t");
    return s.substr(b, e - b + 1);
}

// Text to a real number; the whole text must be a number.
bool parseNumber(const std::string& text, double& out) {
    const std::string t = trim(text);
    if (t.empty()) return false;
    // -1 is also what `asReal` gives for a true Boolean, so the text and the value convert alike.
    if (strcasecmp(t.c_str(), "true") == 0) { out = -1; return true; }
    if (strcasecmp(t.c_str(), "false") == 0) { out = 0; return true; }
    // strtod sets errno on a range error but does not clear it, so an old ERANGE would otherwise
    // refuse a good number.
    errno = 0;
    char* end = nullptr;
    const double v = std::strtod(t.c_str(), &end);
    // The end test refuses "12abc", ERANGE refuses "1e999", and the finite test refuses "inf" and
    // "nan", which strtod accepts.
    if (end != t.c_str() + t.size() || errno == ERANGE || !std::isfinite(v)) return false;
    out = v;
    return true;
}

// Any current value as a real number.
HRESULT asReal(const auto& value, double& out) {
    using V = std::decay_t<decltype(value)>;
    if constexpr (std::is_same_v<V, std::monostate>) {
        out = 0;
    } else if constexpr (std::is_same_v<V, bool>) {
        out = value ? -1 : 0;
    } else if constexpr (std::is_same_v<V, std::string>) {
        if (!parseNumber(value, out)) return kTypeMismatch;
    } else {
        out = static_cast<double>(value);
    }
    return kOk;
}

// Going through double loses nothing, since it holds each value of the integer types used here
// exactly.
template <class Int>
HRESULT toInteger(const auto& value, Int& out) {
    using V = std::decay_t<decltype(value)>;
    double d = 0;
    if (HRESULT hr = asReal(value, d); failed(hr)) return hr;
    if constexpr (std::is_floating_point_v<V> || std::is_same_v<V, std::string>) {
        d = std::nearbyint(d);  // the default rounding mode: half to even
    }
    // The range is tested after rounding: for uint8_t, 255.4 becomes 255 and fits, while 255.5
    // becomes 256 and gives kOverflow.
    if (d < static_cast<double>(std::numeric_limits<Int>::min()) ||
        d > static_cast<double>(std::numeric_limits<Int>::max())) {
        return kOverflow;
    }
    out = static_cast<Int>(d);
    return kOk;
}

// Shortest text that reads back as the same number; `single` compares in float precision.
std::string numberText(double d, bool single = false) {
    // Whole numbers below 1e15 print in full, without point or exponent.
    if (d == std::floor(d) && std::fabs(d) < 1e15) {
        char buf[32];
        std::snprintf(buf, sizeof buf, "%.0f", d);
        return buf;
    }
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.17g", d);
    // Stops at the first precision that reads back equal. The float 0.1 widens to
    // 0.10000000149011612, but with `single` one digit is enough and gives "0.1".
    for (int prec = 1; prec <= 17; ++prec) {
        std::snprintf(buf, sizeof buf, "%.*g", prec, d);
        const double back = std::strtod(buf, nullptr);
        if (single ? static_cast<float>(back) == static_cast<float>(d) : back == d) break;
    }
    return buf;
}

}  // namespace

Variant::Value Variant::current() const {
    // A reference is followed anew on each call, so later changes to the caller's variable show,
    // and that variable must outlive the Variant.
    if (!isByRef()) return value_;
    return std::visit([](auto* p) -> Value {
        if constexpr (std::is_same_v<decltype(p), std::monostate*>) {
            return std::monostate{};
        } else {
            return *p;
        }
    }, ref_);
}

VarType Variant::type() const {
    // Indexed by the variant's alternative, so the order must match both `Value` and `Ref`.
    static constexpr VarType kTypes[] = {VarType::Empty, VarType::UI1, VarType::I2, VarType::I4,
                                         VarType::R4,    VarType::R8,  VarType::Bool, VarType::Str};
    return kTypes[isByRef() ? ref_.index() : value_.index()];
}

HRESULT Variant::get(uint8_t& out) const {
    return std::visit([&](const auto& v) { return toInteger(v, out); }, current());
}
HRESULT Variant::get(int16_t& out) const {
    return std::visit([&](const auto& v) { return toInteger(v, out); }, current());
}
HRESULT Variant::get(int32_t& out) const {
    return std::visit([&](const auto& v) { return toInteger(v, out); }, current());
}
HRESULT Variant::get(double& out) const {
    return std::visit([&](const auto& v) { return asReal(v, out); }, current());
}
HRESULT Variant::get(float& out) const {
    double d = 0;
    if (HRESULT hr = get(d); failed(hr)) return hr;
    // Without this test a double such as 1e39 would not fit the float it is cast to.
    if (std::fabs(d) > std::numeric_limits<float>::max()) return kOverflow;
    out = static_cast<float>(d);
    return kOk;
}
HRESULT Variant::get(bool& out) const {
    double d = 0;
    if (HRESULT hr = get(d); failed(hr)) return hr;
    // Text passes through the number parser first, so "5" and "True" give true, "0" gives false,
    // and "yes" has already failed with kTypeMismatch.
    out = d != 0;
    return kOk;
}
HRESULT Variant::get(std::string& out) const {
    return std::visit([&](const auto& v) -> HRESULT {
        using V = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<V, std::monostate>) {
            out.clear();
        } else if constexpr (std::is_same_v<V, std::string>) {
            out = v;
        } else if constexpr (std::is_same_v<V, bool>) {
            out = v ? "True" : "False";
        } else {
            out = numberText(static_cast<double>(v), std::is_same_v<V, float>);
        }
        return kOk;
    }, current());
}

int32_t Variant::toInt() const {
    int32_t v = 0;
    return succeeded(get(v)) ? v : 0;
}
double Variant::toDouble() const {
    double v = 0;
    return succeeded(get(v)) ? v : 0;
}
bool Variant::toBool() const {
    bool v = false;
    return succeeded(get(v)) ? v : false;
}
std::string Variant::toString() const {
    std::string v;
    return succeeded(get(v)) ? v : std::string();
}

}  // namespace pl::com
