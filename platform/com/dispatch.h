#pragma once

#include <algorithm>
#include <cctype>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/com/object.h"

namespace pl::com {

// One member of a dispatch interface bound to a C++ member function of class C. Parameter
// types are taken from the function: uint8_t, int16_t, int32_t, float, double, bool and
// std::string by value or const reference are inputs; a non-const reference (int32_t&,
// std::string&, ...) is a by-reference parameter whose final value goes back to a by-reference
// argument. Results: void or any of those types by value.
template <class C>
struct Member {
    DispId id = 0;
    std::string name;
    InvokeKind kind = InvokeKind::Method;
    std::function<HRESULT(C&, std::span<Variant>, Variant*, uint32_t*)> call;
};

namespace detail {

template <class P>
using Plain = std::remove_cvref_t<P>;

template <class P>
constexpr bool kIsOut = std::is_lvalue_reference_v<P> && !std::is_const_v<std::remove_reference_t<P>>;

// The class a member is dispatched for: B, the class that declares it, unless a class C derived
// from B is named.
template <class C, class B>
using BoundClass = std::conditional_t<std::is_void_v<C>, B, C>;

template <class C, class B, class R, class... P, std::size_t... I>
[[nodiscard]] HRESULT callBound(C& obj, R (B::*fn)(P...), std::span<Variant> args, Variant* result,
                  uint32_t* argError, std::index_sequence<I...>) {
    (void)argError;
    if (args.size() != sizeof...(P)) return kBadParamCount;
    std::tuple<Plain<P>...> values;
    HRESULT hr = kOk;
    const bool converted = ([&] {
        hr = args[I].get(std::get<I>(values));
        if (failed(hr) && argError) *argError = static_cast<uint32_t>(I);
        return succeeded(hr);
    }() && ...);
    if (!converted) return hr;
    if constexpr (std::is_void_v<R>) {
        (obj.*fn)(std::get<I>(values)...);
        if (result) *result = Variant();
    } else {
        R r = (obj.*fn)(std::get<I>(values)...);
        if (result) *result = Variant(std::move(r));
    }
    HRESULT back = kOk;
    ([&] {
        if constexpr (kIsOut<P>) {
            HRESULT h = args[I].writeBack(std::get<I>(values));
            if (failed(h) && succeeded(back)) {
                back = h;
                if (argError) *argError = static_cast<uint32_t>(I);
            }
        }
    }(), ...);
    return back;
}

}  // namespace detail

// A member function of the class that declares it; method<C>(...) binds one that C inherits, for
// C's own dispatch table.
template <class C = void, class B, class R, class... P>
    requires(std::is_void_v<C> || std::is_base_of_v<B, C>)
std::vector<Member<detail::BoundClass<C, B>>> method(DispId id, std::string name, R (B::*fn)(P...)) {
    using T = detail::BoundClass<C, B>;
    return {{id, std::move(name), InvokeKind::Method,
             [fn](T& obj, std::span<Variant> args, Variant* result, uint32_t* argError) {
                 return detail::callBound(obj, fn, args, result, argError, std::index_sequence_for<P...>{});
             }}};
}

// A read and write property: both entries share one DISPID. property<C>(...) as method<C>.
template <class C = void, class B, class G, class S>
    requires(std::is_void_v<C> || std::is_base_of_v<B, C>)
std::vector<Member<detail::BoundClass<C, B>>> property(DispId id, std::string name, G (B::*getter)(),
                                                       void (B::*setter)(S)) {
    using T = detail::BoundClass<C, B>;
    return {
        {id, name, InvokeKind::PropertyGet,
         [getter](T& obj, std::span<Variant> args, Variant* result, uint32_t* argError) {
             return detail::callBound(obj, getter, args, result, argError, std::index_sequence<>{});
         }},
        {id, name, InvokeKind::PropertyPut,
         [setter](T& obj, std::span<Variant> args, Variant* result, uint32_t* argError) {
             return detail::callBound(obj, setter, args, result, argError, std::index_sequence<0>{});
         }},
    };
}

// The members of one dispatch interface, looked up by number and kind.
template <class C>
class DispatchTable {
public:
    DispatchTable(std::initializer_list<std::vector<Member<C>>> groups) {
        for (const auto& g : groups) members_.insert(members_.end(), g.begin(), g.end());
    }

    // A method may be called as a property get (what script hosts do for a method without
    // parameters); a get never reaches a method with parameters through that rule.
    // A member with optional parameters is declared once per accepted argument count, under one
    // number: the first entry whose parameter count fits the call runs.
    [[nodiscard]] HRESULT invoke(C& obj, DispId id, InvokeKind kind, std::span<Variant> args, Variant* result,
                   uint32_t* argError) const {
        HRESULT hr = kMemberNotFound;
        for (const auto& m : members_) {
            if (m.id != id) continue;
            const bool match = m.kind == kind ||
                               (kind == InvokeKind::PropertyGet && m.kind == InvokeKind::Method) ||
                               (kind == InvokeKind::Method && m.kind == InvokeKind::PropertyGet);
            if (!match) continue;
            hr = m.call(obj, args, result, argError);
            if (hr != kBadParamCount) return hr;
        }
        return hr;
    }

    [[nodiscard]] HRESULT memberId(std::string_view name, DispId* id) const {
        for (const auto& m : members_) {
            if (m.name.size() == name.size() &&
                std::equal(name.begin(), name.end(), m.name.begin(), [](char a, char b) {
                    return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
                })) {
                *id = m.id;
                return kOk;
            }
        }
        return kUnknownName;
    }

    const std::vector<Member<C>>& members() const { return members_; }

private:
    std::vector<Member<C>> members_;
};

}  // namespace pl::com
