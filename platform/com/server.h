#pragma once

#include <algorithm>
#include <functional>
#include <mutex>
#include <strings.h>
#include <string>
#include <vector>

#include "platform/com/dispatch.h"
#include "platform/com/object.h"
#include "platform/status/status.h"

namespace pl::com {

struct InterfaceInfo {
    Guid iid;
    std::string name;  // "_DWendsley"
    std::string help;  // "Dispatch interface for Wendsley Control"
};

struct MemberInfo {
    DispId id = 0;
    std::string name;
    InvokeKind kind = InvokeKind::Method;
};

// The type library of a control library: its identity and the members of its two interfaces.
// Registration checks it before anything is written.
struct TypeLibInfo {
    Guid libId;
    std::string name;  // "WendsleyLib"
    std::string help;  // "Wendsley ActiveX Control module"
    uint16_t majorVersion = 1;
    uint16_t minorVersion = 0;
    uint32_t locale = 1033;
    InterfaceInfo dispatch;
    InterfaceInfo events;
    std::string coclassName;  // "Wendsley"
    std::string coclassHelp;  // "Wendsley Control"
    std::vector<MemberInfo> members;  // of the dispatch interface (describeMembers<C>())
    std::vector<MemberInfo> eventMembers;
};

// Everything a control library tells the frame about itself.
struct ServerInfo {
    Module* module = nullptr;  // the library's own object and lock count
    TypeLibInfo typeLib;
    Guid clsid;
    std::string progId;       // "Wendsley.WendsleyCtrl.1"
    std::string displayName;  // string 1: "Wendsley Control"
    Guid propPageClsid;
    std::string propPageProgId;  // "Wendsley.WendsleyPropPage.1"
    std::string propPageName;    // string 2: "Wendsley Property Page"
    std::string aboutCaption;    // "About Wendsley Control"
    std::string aboutText;       // "Wendsley Control, Version 1.0"
    // Makes a new control with one reference, as IUnknown.
    IUnknown* (*createControl)() = nullptr;
};

// What sets one control library apart from another: its identities and the texts that its type
// library, registry entries and About box show. Each control states them all itself;
// controlServerInfo adds what follows from the control's types.
struct ControlDescription {
    Guid libId;
    std::string libName;          // "WendsleyLib"
    std::string libHelp;          // "Wendsley ActiveX Control module"
    std::string dispatchName;     // "_DWendsley"
    std::string dispatchHelp;     // "Dispatch interface for Wendsley Control"
    Guid eventsIid;
    std::string eventsName;       // "_DWendsleyEvents"
    std::string eventsHelp;       // "Event interface for Wendsley Control"
    std::vector<MemberInfo> events;
    std::string coclassName;      // "Wendsley"
    std::string coclassHelp;      // "Wendsley Control"
    Guid clsid;
    std::string progId;           // "Wendsley.WendsleyCtrl.1"
    std::string displayName;      // "Wendsley Control"
    Guid propPageClsid;
    std::string propPageProgId;   // "Wendsley.WendsleyPropPage.1"
    std::string propPageName;     // "Wendsley Property Page"
    std::string aboutCaption;     // "About Wendsley Control"
    std::string aboutText;        // "Wendsley Control, Version 1.0"
};

// Registers the type library, then the control class and its property page, for the library
// that holds `addressInLibrary`. kSelfRegTypeLib when the type library is refused (nothing is
// written), kSelfRegClass when the classes cannot be written.
[[nodiscard]] HRESULT registerServer(const ServerInfo& info, const void* addressInLibrary);
[[nodiscard]] HRESULT unregisterServer(const ServerInfo& info);
[[nodiscard]] HRESULT getClassObject(const ServerInfo& info, const Guid& clsid, const Guid& iid, void** out);
// Checks a type library as registration does.
Result validateTypeLib(const TypeLibInfo& lib);

// What AboutBox shows: a GUI host installs a presenter (platform/com/about_box.h); without
// one the call returns at once.
void setAboutBoxPresenter(std::function<void(const std::string& caption, const std::string& text)> presenter);

// The part of a control that does not depend on its interface: references, the connection
// point and event firing.
class ControlCore {
public:
    explicit ControlCore(const ServerInfo& info);
    ~ControlCore();
    ControlCore(const ControlCore&) = delete;
    ControlCore& operator=(const ControlCore&) = delete;

    const ServerInfo& info() const { return info_; }
    uint32_t addRef() { return ++refs_; }
    uint32_t release() { return --refs_; }
    bool knowsInterface(const Guid& iid) const;
    [[nodiscard]] HRESULT advise(const Guid& eventIid, IDispatch* sink, uint32_t* cookie);
    [[nodiscard]] HRESULT unadvise(uint32_t cookie);
    // Calls every connected sink in connection order and returns when all have returned.
    // Sinks connected or disconnected by a handler take effect from the next event.
    void fire(DispId id, std::span<Variant> args);
    void aboutBox() const;

private:
    const ServerInfo& info_;
    std::atomic<uint32_t> refs_{1};
    struct Connection {
        uint32_t cookie;
        Ref<IDispatch> sink;
    };
    std::vector<Connection> sinks_;
    uint32_t nextCookie_ = 1;
};

// Base of every control class. Iface is the control's typed interface (derived from
// IControl); Derived provides `static const DispatchTable<Derived>& dispatchTable()`.
template <class Iface, class Derived>
class ControlBase : public Iface {
public:
    explicit ControlBase(const ServerInfo& info) : core_(info) {}

    [[nodiscard]] HRESULT queryInterface(const Guid& iid, void** out) override {
        if (!out) return kPointer;
        if (iid == Iface::iid() || core_.knowsInterface(iid)) {
            *out = static_cast<Iface*>(this);
            addRef();
            return kOk;
        }
        *out = nullptr;
        return kNoInterface;
    }
    uint32_t addRef() override { return core_.addRef(); }
    uint32_t release() override {
        const uint32_t n = core_.release();
        if (n == 0) delete this;
        return n;
    }
    [[nodiscard]] HRESULT invoke(DispId id, InvokeKind kind, std::span<Variant> args, Variant* result,
                   uint32_t* argError = nullptr) override {
        if (id == kDispIdAboutBox) {
            if (!args.empty()) return kBadParamCount;
            core_.aboutBox();
            if (result) *result = Variant();
            return kOk;
        }
        // Keeps the control alive while a sink called from inside the member releases it.
        Ref<Iface> self = Ref<Iface>::share(this);
        return Derived::dispatchTable().invoke(static_cast<Derived&>(*this), id, kind, args, result, argError);
    }
    [[nodiscard]] HRESULT memberId(std::string_view name, DispId* id) override {
        if (!id) return kPointer;
        if (name.size() == 8 && strncasecmp(name.data(), "AboutBox", 8) == 0) {
            *id = kDispIdAboutBox;
            return kOk;
        }
        return Derived::dispatchTable().memberId(name, id);
    }
    [[nodiscard]] HRESULT advise(const Guid& eventIid, IDispatch* sink, uint32_t* cookie) override {
        return core_.advise(eventIid, sink, cookie);
    }
    [[nodiscard]] HRESULT unadvise(uint32_t cookie) override { return core_.unadvise(cookie); }

protected:
    // Fires an event synchronously to every connected sink.
    void fire(DispId id, std::vector<Variant> args) { core_.fire(id, args); }
    const ServerInfo& frameInfo() const { return core_.info(); }

private:
    ControlCore core_;
};

// The members of a dispatch table in type-library form, AboutBox included.
template <class C>
std::vector<MemberInfo> describeMembers() {
    std::vector<MemberInfo> out;
    for (const auto& m : C::dispatchTable().members()) {
        // Entries for the optional parameters of one member describe that member once.
        const bool again = std::any_of(out.begin(), out.end(), [&](const MemberInfo& o) { return o.id == m.id && o.kind == m.kind; });
        if (!again) out.push_back({m.id, m.name, m.kind});
    }
    out.push_back({kDispIdAboutBox, "AboutBox", InvokeKind::Method});
    return out;
}

// The ServerInfo of a library whose one control class is Control, reached through its dispatch
// interface Iface: the interface identity, the members (Control's dispatch table) and the factory
// come from the types, everything else from `d`.
template <class Iface, class Control>
ServerInfo controlServerInfo(Module& module, ControlDescription d) {
    ServerInfo i;
    i.module = &module;
    i.typeLib.libId = d.libId;
    i.typeLib.name = std::move(d.libName);
    i.typeLib.help = std::move(d.libHelp);
    i.typeLib.dispatch = {Iface::iid(), std::move(d.dispatchName), std::move(d.dispatchHelp)};
    i.typeLib.events = {d.eventsIid, std::move(d.eventsName), std::move(d.eventsHelp)};
    i.typeLib.coclassName = std::move(d.coclassName);
    i.typeLib.coclassHelp = std::move(d.coclassHelp);
    i.typeLib.members = describeMembers<Control>();
    i.typeLib.eventMembers = std::move(d.events);
    i.clsid = d.clsid;
    i.progId = std::move(d.progId);
    i.displayName = std::move(d.displayName);
    i.propPageClsid = d.propPageClsid;
    i.propPageProgId = std::move(d.propPageProgId);
    i.propPageName = std::move(d.propPageName);
    i.aboutCaption = std::move(d.aboutCaption);
    i.aboutText = std::move(d.aboutText);
    i.createControl = []() -> IUnknown* { return static_cast<Iface*>(new Control()); };
    return i;
}

}  // namespace pl::com

#define PL_COM_EXPORT extern "C" __attribute__((visibility("default"), used))

// Defines the four library exports of a control library from a function returning its
// `const pl::com::ServerInfo&`.
#define PL_COM_DEFINE_SERVER(serverInfoFunction)                                                        \
    PL_COM_EXPORT pl::com::HRESULT DllRegisterServer() {                                                \
        return pl::com::registerServer(serverInfoFunction(), reinterpret_cast<const void*>(&DllRegisterServer)); \
    }                                                                                                   \
    PL_COM_EXPORT pl::com::HRESULT DllUnregisterServer() {                                              \
        return pl::com::unregisterServer(serverInfoFunction());                                         \
    }                                                                                                   \
    PL_COM_EXPORT pl::com::HRESULT DllGetClassObject(const pl::com::Guid* clsid, const pl::com::Guid* iid, \
                                                     void** out) {                                      \
        if (!clsid || !iid) return pl::com::kPointer;                                                   \
        return pl::com::getClassObject(serverInfoFunction(), *clsid, *iid, out);                        \
    }                                                                                                   \
    PL_COM_EXPORT pl::com::HRESULT DllCanUnloadNow() {                                                  \
        return serverInfoFunction().module->canUnload() ? pl::com::kOk : pl::com::kFalse;               \
    }
