#pragma once

#include <cstdint>
#include <string>
#include <type_traits>
#include <variant>

#include "platform/com/types.h"

namespace pl::com {

enum class VarType : uint8_t { Empty, UI1, I2, I4, R4, R8, Bool, Str };

// A dispatch argument or result: a value of one of the dispatch types, or a reference to a
// caller's variable of one of them. Strings are UTF-8 throughout.
class Variant {
public:
    Variant() = default;
    Variant(uint8_t v) : value_(v) {}
    Variant(int16_t v) : value_(v) {}
    Variant(int32_t v) : value_(v) {}
    Variant(float v) : value_(v) {}
    Variant(double v) : value_(v) {}
    Variant(bool v) : value_(v) {}
    Variant(std::string v) : value_(std::move(v)) {}
    Variant(const char* v) : value_(std::string(v)) {}
    Variant(std::string_view v) : value_(std::string(v)) {}
    Variant(int64_t) = delete;  // no 64-bit dispatch type: convert explicitly
    Variant(uint32_t) = delete;

    // A by-reference argument: the method reads the variable and writes its result back.
    template <class T>
    static Variant byRef(T& target) {
        Variant v;
        v.ref_ = &target;
        return v;
    }

    VarType type() const;
    bool isByRef() const { return ref_.index() != 0; }
    bool isEmpty() const { return type() == VarType::Empty; }

    // Conversion to a declared type (through the reference for a by-reference variant).
    // Numbers convert among themselves (reals round half to even; out of range gives
    // kOverflow), Booleans give -1/0 as numbers and are true when non-zero, strings parse as
    // numbers ("True"/"False" too for Booleans) or else give kTypeMismatch, numbers print as
    // strings, Empty gives 0, false or "".
    [[nodiscard]] HRESULT get(uint8_t& out) const;
    [[nodiscard]] HRESULT get(int16_t& out) const;
    [[nodiscard]] HRESULT get(int32_t& out) const;
    [[nodiscard]] HRESULT get(float& out) const;
    [[nodiscard]] HRESULT get(double& out) const;
    [[nodiscard]] HRESULT get(bool& out) const;
    [[nodiscard]] HRESULT get(std::string& out) const;

    // Stores a method's result for a by-reference parameter back into the caller's variable,
    // converted to that variable's type. A by-value variant is left alone (kOk).
    template <class T>
    [[nodiscard]] HRESULT writeBack(const T& v) const {
        if (!isByRef()) return kOk;
        return std::visit([&](auto* p) -> HRESULT {
            if constexpr (std::is_same_v<decltype(p), std::monostate*>) {
                return kOk;
            } else {
                return Variant(v).get(*p);
            }
        }, ref_);
    }

    // Plain accessors for hosts and tests: the converted value, or 0 / false / "" when it
    // does not convert.
    int32_t toInt() const;
    double toDouble() const;
    bool toBool() const;
    std::string toString() const;

private:
    using Value = std::variant<std::monostate, uint8_t, int16_t, int32_t, float, double, bool, std::string>;
    using Ref = std::variant<std::monostate*, uint8_t*, int16_t*, int32_t*, float*, double*, bool*, std::string*>;
    Value current() const;

    Value value_;
    Ref ref_{static_cast<std::monostate*>(nullptr)};
};

}  // namespace pl::com
