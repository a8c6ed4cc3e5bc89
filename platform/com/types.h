#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace pl::com {

// Result codes. Negative values are failures; 0 and 1 are the two success codes.
using HRESULT = int32_t;

constexpr HRESULT kOk = 0;                                          // S_OK
constexpr HRESULT kFalse = 1;                                       // S_FALSE
constexpr HRESULT kNotImplemented = static_cast<int32_t>(0x80004001u);  // E_NOTIMPL
constexpr HRESULT kNoInterface = static_cast<int32_t>(0x80004002u);     // E_NOINTERFACE
constexpr HRESULT kPointer = static_cast<int32_t>(0x80004003u);         // E_POINTER
constexpr HRESULT kFail = static_cast<int32_t>(0x80004005u);            // E_FAIL
constexpr HRESULT kAccessDenied = static_cast<int32_t>(0x80070005u);    // E_ACCESSDENIED
constexpr HRESULT kInvalidArg = static_cast<int32_t>(0x80070057u);      // E_INVALIDARG
constexpr HRESULT kOutOfMemory = static_cast<int32_t>(0x8007000Eu);     // E_OUTOFMEMORY
constexpr HRESULT kFileNotFound = static_cast<int32_t>(0x80070002u);
constexpr HRESULT kNoAggregation = static_cast<int32_t>(0x80040110u);   // CLASS_E_NOAGGREGATION
constexpr HRESULT kClassNotAvailable = static_cast<int32_t>(0x80040111u);  // CLASS_E_CLASSNOTAVAILABLE
constexpr HRESULT kClassNotRegistered = static_cast<int32_t>(0x80040154u);  // REGDB_E_CLASSNOTREG
constexpr HRESULT kRegistryReadFailed = static_cast<int32_t>(0x80040150u);  // REGDB_E_READREGDB
constexpr HRESULT kDllNotFound = static_cast<int32_t>(0x800401F8u);         // CO_E_DLLNOTFOUND
constexpr HRESULT kErrorInDll = static_cast<int32_t>(0x800401F9u);          // CO_E_ERRORINDLL
constexpr HRESULT kSelfRegTypeLib = static_cast<int32_t>(0x80040200u);      // SELFREG_E_TYPELIB
constexpr HRESULT kSelfRegClass = static_cast<int32_t>(0x80040201u);        // SELFREG_E_CLASS
constexpr HRESULT kUnknownName = static_cast<int32_t>(0x80020006u);         // DISP_E_UNKNOWNNAME
constexpr HRESULT kMemberNotFound = static_cast<int32_t>(0x80020003u);      // DISP_E_MEMBERNOTFOUND
constexpr HRESULT kTypeMismatch = static_cast<int32_t>(0x80020005u);        // DISP_E_TYPEMISMATCH
constexpr HRESULT kBadParamCount = static_cast<int32_t>(0x8002000Eu);       // DISP_E_BADPARAMCOUNT
constexpr HRESULT kOverflow = static_cast<int32_t>(0x8002000Au);            // DISP_E_OVERFLOW
constexpr HRESULT kException = static_cast<int32_t>(0x80020009u);           // DISP_E_EXCEPTION

constexpr bool succeeded(HRESULT hr) { return hr >= 0; }
constexpr bool failed(HRESULT hr) { return hr < 0; }

// "0x80040200 (type library could not be registered)"; unknown codes give just the number.
std::string resultText(HRESULT hr);

// A 128-bit class, interface or library identity.
struct Guid {
    uint32_t data1 = 0;
    uint16_t data2 = 0;
    uint16_t data3 = 0;
    std::array<uint8_t, 8> data4{};

    bool operator==(const Guid&) const = default;
    auto operator<=>(const Guid&) const = default;
    bool isNull() const { return *this == Guid{}; }

    // Parses "{DA16078B-5007-4272-A508-C822EE9716AF}" (braces optional, any case).
    static std::optional<Guid> parse(std::string_view text);
    // Upper-case text in braces, the form the registry holds.
    std::string toString() const;
};

// For identities written in source: throws std::invalid_argument on a malformed text.
Guid guid(std::string_view text);

// Identities of the frame's own interfaces.
inline const Guid kIidUnknown = guid("{00000000-0000-0000-C000-000000000046}");
inline const Guid kIidDispatch = guid("{00020400-0000-0000-C000-000000000046}");
inline const Guid kIidClassFactory = guid("{00000001-0000-0000-C000-000000000046}");
inline const Guid kIidControl = guid("{6C1F2A63-7E54-4C0B-9B0D-3E2F5A9D4C11}");
inline const Guid kIidPropertyPage = guid("{B196B28D-BAB4-101A-B69C-00AA00341D07}");

using DispId = int32_t;
constexpr DispId kDispIdAboutBox = -552;

}  // namespace pl::com
