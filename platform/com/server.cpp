/*
 * Does the work common to control libraries: registering a class, handing out its factory, and
 * keeping a control's event sinks. A request enters at getClassObject, which makes a ClassFactory
 * for either the control or its property page, and the factory's createInstance then builds the
 * object. Factories and objects count themselves in the Module of the ServerInfo, which tells
 * whether the library may be unloaded. Factories and controls use that ServerInfo throughout their
 * lives, so it must outlive them.
 */
#include "platform/com/server.h"

#include <algorithm>
#include <dlfcn.h>
#include <filesystem>
#include <set>

#include "platform/com/registry.h"

namespace pl::com {

namespace {

std::mutex g_aboutMutex;
std::function<void(const std::string&, const std::string&)> g_aboutPresenter;

// ActiveX status bits: set client site first, invisible at run time, activate when visible,
// inside-out, cannot link inside, recompose on resize.
constexpr const char* kMiscStatus1 = "132497";

std::string clsidKey(const Guid& clsid) { return "CLSID\\" + clsid.toString(); }

// Reference counting and the answer to queryInterface of a frame object whose one interface I
// (besides IUnknown) has the identity `own`.
template <class I>
class FrameObject : public I {
public:
    HRESULT queryInterface(const Guid& iid, void** out) override {
        if (!out) return kPointer;
        if (iid == kIidUnknown || iid == own_) {
            *out = static_cast<I*>(this);
            addRef();
            return kOk;
        }
        *out = nullptr;
        return kNoInterface;
    }
    uint32_t addRef() override { return ++refs_; }
    uint32_t release() override {
        // The count is copied first because the member no longer exists after the delete.
        const uint32_t n = --refs_;
        if (n == 0) delete this;
        return n;
    }

protected:
    explicit FrameObject(const Guid& own) : own_(own) {}

private:
    Guid own_;
    // Starts at one, the creator's own reference, which the creator must release or pass on.
    std::atomic<uint32_t> refs_{1};
};

// A property page with no controls of its own.
class PropertyPage final : public FrameObject<IUnknown> {
public:
    explicit PropertyPage(Module* module) : FrameObject(kIidPropertyPage), module_(module) { module_->objectCreated(); }

private:
    ~PropertyPage() override { module_->objectDestroyed(); }
    Module* module_;
};

class ClassFactory final : public FrameObject<IClassFactory> {
public:
    ClassFactory(const ServerInfo& info, bool page) : FrameObject(kIidClassFactory), info_(info), page_(page) {
        // A living factory holds a server lock, so the library stays loaded even before the first
        // object exists. The destructor gives it back.
        info_.module->lock();
    }
    HRESULT createInstance(IUnknown* outer, const Guid& iid, void** out) override {
        if (!out) return kPointer;
        *out = nullptr;
        if (outer) return kNoAggregation;
        IUnknown* obj = page_ ? new PropertyPage(info_.module) : info_.createControl();
        if (!obj) return kOutOfMemory;
        // A new page starts with one reference. If the interface is granted the count goes to two,
        // and the release below leaves one for the caller; if refused, that release destroys the
        // object. createControl must likewise hand over one reference.
        const HRESULT hr = obj->queryInterface(iid, out);
        obj->release();
        return hr;
    }
    // Each lock needs one matching unlock, since this counter also holds the factories' own locks.
    HRESULT lockServer(bool lock) override {
        if (lock) {
            info_.module->lock();
        } else {
            info_.module->unlock();
        }
        return kOk;
    }

private:
    ~ClassFactory() override { info_.module->unlock(); }
    const ServerInfo& info_;
    bool page_;
};

}  // namespace

// Returns the first problem found. Registration and unregistration both run this before touching
// the registry.
Result validateTypeLib(const TypeLibInfo& lib) {
    auto fail = [](const std::string& why) { return Result::fail(Status::Malformed, why); };
    if (lib.libId.isNull()) return fail("the type library has no identity");
    if (lib.name.empty() || lib.coclassName.empty()) return fail("the type library has no name");
    if (lib.dispatch.iid.isNull() || lib.events.iid.isNull() || lib.dispatch.iid == lib.events.iid)
        return fail("the type library's interface identities are missing or equal");
    if (lib.dispatch.name.empty() || lib.events.name.empty()) return fail("an interface has no name");
    // Numbers are unique per kind: number 5 may appear under two different kinds, but a second 5
    // of the same kind is refused. Events, below, are told apart by number alone.
    std::set<std::pair<DispId, int>> seen;
    for (const auto& m : lib.members) {
        if (m.name.empty()) return fail("a member has no name");
        if (!seen.insert({m.id, static_cast<int>(m.kind)}).second)
            return fail("member number " + std::to_string(m.id) + " is declared twice");
    }
    std::set<DispId> events;
    for (const auto& m : lib.eventMembers) {
        if (m.name.empty()) return fail("an event has no name");
        if (!events.insert(m.id).second) return fail("event number " + std::to_string(m.id) + " is declared twice");
    }
    return {};
}

HRESULT registerServer(const ServerInfo& info, const void* addressInLibrary) {
    if (!validateTypeLib(info.typeLib).ok()) return kSelfRegTypeLib;
    Dl_info dl{};
    // Finds the library from an address inside it, so the caller must pass the address of
    // something that lives in the library being registered.
    if (!addressInLibrary || ::dladdr(addressInLibrary, &dl) == 0 || !dl.dli_fname) return kSelfRegClass;
    std::error_code ec;
    // Stores an absolute path with links resolved, so the entry does not depend on the current
    // folder.
    const std::filesystem::path lib = std::filesystem::canonical(dl.dli_fname, ec);
    if (ec) return kSelfRegClass;
    const std::string path = lib.string();

    // All keys are written in one change, so a reader never sees a half-registered class.
    const Result updated = updateRegistry([&](RegistryData& reg) {
        const std::string key = clsidKey(info.clsid);
        // Clears the old entry first, or subkeys from an earlier registration would survive beside
        // the new ones.
        reg.deleteTree(key);
        reg.setValue(key, "", info.displayName);
        reg.setValue(key + "\\ProgID", "", info.progId);
        reg.setValue(key + "\\InprocServer32", "", path);
        reg.setValue(key + "\\InprocServer32", "ThreadingModel", "Apartment");
        // Holds no value; the key's presence is what marks the class as a control.
        reg.createKey(key + "\\Control");
        reg.setValue(key + "\\ToolboxBitmap32", "", path + ", 1");
        reg.setValue(key + "\\MiscStatus", "", "0");
        // Subkey 1 gives the status for the content view. The value is the sum 131072 + 1024 + 256
        // + 128 + 16 + 1, in the order the bits are listed at its definition.
        reg.setValue(key + "\\MiscStatus\\1", "", kMiscStatus1);
        reg.setValue(key + "\\TypeLib", "", info.typeLib.libId.toString());
        reg.setValue(key + "\\Version", "", std::to_string(info.typeLib.majorVersion) + "." +
                                                std::to_string(info.typeLib.minorVersion));
        // Takes the ProgID over even when another class holds it.
        reg.deleteTree(info.progId);
        reg.setValue(info.progId, "", info.displayName);
        reg.setValue(info.progId + "\\CLSID", "", info.clsid.toString());

        // A control without a property page (a null identity) registers none.
        if (info.propPageClsid.isNull()) return;
        const std::string page = clsidKey(info.propPageClsid);
        reg.deleteTree(page);
        reg.setValue(page, "", info.propPageName);
        reg.setValue(page + "\\InprocServer32", "", path);
    });
    return updated.ok() ? kOk : kSelfRegClass;
}

HRESULT unregisterServer(const ServerInfo& info) {
    if (!validateTypeLib(info.typeLib).ok()) return kSelfRegTypeLib;
    const Result updated = updateRegistry([&](RegistryData& reg) {
        reg.deleteTree(clsidKey(info.clsid));
        if (!info.propPageClsid.isNull()) reg.deleteTree(clsidKey(info.propPageClsid));
        // A ProgID that another class has taken over since is not ours to remove.
        const auto owner = reg.value(info.progId + "\\CLSID");
        // A ProgID with no CLSID value has no other owner, so it is removed as well.
        if (!owner || Guid::parse(*owner) == info.clsid) reg.deleteTree(info.progId);
    });
    return updated.ok() ? kOk : kSelfRegClass;
}

HRESULT getClassObject(const ServerInfo& info, const Guid& clsid, const Guid& iid, void** out) {
    if (!out) return kPointer;
    *out = nullptr;
    bool page = false;
    if (clsid == info.clsid) {
        page = false;
    } else if (clsid == info.propPageClsid && !clsid.isNull()) {
        page = true;
    } else {
        return kClassNotAvailable;
    }
    // Same counting as in createInstance: a refused interface drops the factory to zero, which
    // also returns its server lock.
    auto* factory = new ClassFactory(info, page);
    const HRESULT hr = factory->queryInterface(iid, out);
    factory->release();
    return hr;
}

void setAboutBoxPresenter(std::function<void(const std::string&, const std::string&)> presenter) {
    std::lock_guard lock(g_aboutMutex);
    g_aboutPresenter = std::move(presenter);
}

ControlCore::ControlCore(const ServerInfo& info) : info_(info) { info_.module->objectCreated(); }

ControlCore::~ControlCore() {
    // Sinks are released while this object is still counted, because after objectDestroyed the
    // library may report that it can be unloaded.
    sinks_.clear();
    info_.module->objectDestroyed();
}

bool ControlCore::knowsInterface(const Guid& iid) const {
    return iid == kIidUnknown || iid == kIidDispatch || iid == kIidControl || iid == info_.typeLib.dispatch.iid;
}

HRESULT ControlCore::advise(const Guid& eventIid, IDispatch* sink, uint32_t* cookie) {
    if (!sink || !cookie) return kPointer;
    // Plain IDispatch is accepted as well, since events are delivered through invoke either way.
    if (eventIid != info_.typeLib.events.iid && eventIid != kIidDispatch) return kNoInterface;
    *cookie = nextCookie_++;
    sinks_.push_back({*cookie, Ref<IDispatch>::share(sink)});
    return kOk;
}

// An unknown cookie, or one already disconnected, gives kInvalidArg.
HRESULT ControlCore::unadvise(uint32_t cookie) {
    auto it = std::find_if(sinks_.begin(), sinks_.end(), [&](const Connection& c) { return c.cookie == cookie; });
    if (it == sinks_.end()) return kInvalidArg;
    Ref<IDispatch> keep = std::move(it->sink);  // released after the list is consistent
    sinks_.erase(it);
    return kOk;
}

void ControlCore::fire(DispId id, std::span<Variant> args) {
    // A snapshot, so a handler may connect or disconnect sinks while the event runs.
    std::vector<Ref<IDispatch>> targets;
    targets.reserve(sinks_.size());
    // Each copy holds a reference, so a sink disconnected during the event stays alive and still
    // receives it, while one added then waits for the next event.
    for (const auto& c : sinks_) targets.push_back(c.sink);
    // The sinks share one args span, so what one handler writes to it is seen by the next and
    // finally by the caller.
    for (const auto& sink : targets) {
        Variant ignored;
        (void)sink->invoke(id, InvokeKind::Method, args, &ignored);  // a sink's failure is its own; the others still hear
    }
}

void ControlCore::aboutBox() const {
    std::function<void(const std::string&, const std::string&)> presenter;
    {
        std::lock_guard lock(g_aboutMutex);
        // Copied under the lock but called after it is released, so the presenter may itself call
        // setAboutBoxPresenter without deadlock. With none set, nothing is shown.
        presenter = g_aboutPresenter;
    }
    if (presenter) presenter(info_.aboutCaption, info_.aboutText);
}

}  // namespace pl::com
