/*
 * Implements the host's side of the control frame: finding a class in the registry file, loading
 * its library, creating objects and receiving their events. createInstance goes from ProgID to
 * class id to library path, checks that the path lies in the frame's own folder, and asks the
 * library's class factory for the object. Libraries loaded that way are kept in one table under a
 * mutex until freeUnusedLibraries closes the idle ones. EventSink passes events to handlers by
 * number, and Connection ties a sink to a control for as long as the link is wanted.
 */
#include "platform/com/host.h"

#include <dlfcn.h>
#include <mutex>

#include "platform/com/registry.h"

namespace pl::com {

namespace fs = std::filesystem;

namespace {

using GetClassObjectFn = HRESULT (*)(const Guid*, const Guid*, void**);
using PlainFn = HRESULT (*)();

// Libraries loaded by hosts stay loaded until freeUnusedLibraries finds them idle.
std::mutex g_libsMutex;
// Keyed by canonical path, so different spellings of one file or links to it share a single
// handle. Access it only with g_libsMutex held.
std::map<fs::path, void*> g_libs;

// Callers that do not want the reason pass null.
void setError(std::string* error, const std::string& text) {
    if (error) *error = text;
}

// RTLD_NOW makes an unresolved symbol fail here instead of in the middle of a later call.
// RTLD_LOCAL keeps apart the libraries' exports, which carry the same names in each control, so
// they are looked up through the handle.
void* loadLibrary(const fs::path& path, std::string* error, int extraFlags = 0) {
    void* h = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL | extraFlags);
    if (!h) {
        const char* why = ::dlerror();
        setError(error, "cannot load " + path.string() + ": " + (why ? why : "unknown reason"));
    }
    return h;
}

// Runs one parameterless export of a library without entering it in g_libs. A library that loads
// but lacks the export gives kErrorInDll.
HRESULT callExport(const fs::path& library, const char* name, std::string* error) {
    std::error_code ec;
    // dlopen searches the system's library paths for a name without a slash, so a bare "libFoo.so"
    // is first made absolute to mean the file in the current folder.
    const fs::path path = fs::absolute(library, ec);
    // The library stays mapped once loaded: unloading it would unload the codec and drawing
    // libraries it brought in, and with them the only pointers to what they set up once on load.
    void* h = loadLibrary(ec ? library : path, error, RTLD_NODELETE);
    if (!h) return kDllNotFound;
    auto fn = reinterpret_cast<PlainFn>(::dlsym(h, name));
    HRESULT hr = kErrorInDll;
    if (fn) {
        hr = fn();
        if (failed(hr)) setError(error, std::string(name) + " of " + library.string() + " failed: " + resultText(hr));
    } else {
        setError(error, library.string() + " has no " + name);
    }
    ::dlclose(h);
    return hr;
}

HRESULT openRegistry(std::optional<RegistryData>* reg, std::string* error) {
    auto loaded = loadRegistry();
    *reg = std::move(loaded).take();
    if (*reg) return kOk;
    setError(error, loaded.text());
    return kRegistryReadFailed;
}

// The class a ProgID names in the registry; nothing (and the reason) when it names none.
std::optional<Guid> registeredClass(const RegistryData& reg, const std::string& progId, std::string* error) {
    // A missing entry and one that does not parse as a class id end in the same message.
    const auto text = reg.value(progId + "\\CLSID");
    auto g = text ? Guid::parse(*text) : std::nullopt;
    if (!g) setError(error, "\"" + progId + "\" is not registered");
    return g;
}

}  // namespace

// Asks the dynamic linker which file contains this very function and takes that file's folder,
// with links resolved. The result is worked out once; an empty path means it could not be found,
// and isInsideLibraryFolder then rejects whatever it is given.
fs::path libraryFolder() {
    static const fs::path folder = [] {
        Dl_info dl{};
        if (::dladdr(reinterpret_cast<const void*>(&libraryFolder), &dl) == 0 || !dl.dli_fname) return fs::path();
        std::error_code ec;
        fs::path self = fs::canonical(dl.dli_fname, ec);
        return ec ? fs::path() : self.parent_path();
    }();
    return folder;
}

bool isInsideLibraryFolder(const fs::path& path) {
    const fs::path folder = libraryFolder();
    if (folder.empty() || !path.is_absolute()) return false;
    std::error_code ec;
    // Resolves links and ".." first, so a link inside the folder is judged by the file it points
    // to. A path that does not exist fails here.
    const fs::path real = fs::canonical(path, ec);
    if (ec || !fs::is_regular_file(real, ec)) return false;
    // Compares whole path components. For the folder /opt/lib, /opt/lib/a.so gives "a.so" and
    // passes, while /opt/libx/a.so gives "../libx/a.so" and is refused, though its text also
    // begins with /opt/lib.
    const auto rel = real.lexically_relative(folder);
    return !rel.empty() && *rel.begin() != ".." && rel.is_relative();
}

// Writes *clsid only on success; on failure the caller's value is left as it was.
HRESULT classFromProgId(const std::string& progId, Guid* clsid, std::string* error) {
    if (!clsid) return kPointer;
    std::optional<RegistryData> reg;
    if (const HRESULT hr = openRegistry(&reg, error); hr != kOk) return hr;
    const auto g = registeredClass(*reg, progId, error);
    if (!g) return kClassNotRegistered;
    *clsid = *g;
    return kOk;
}

// Accepts a class id in text form or a ProgID. *out is cleared before any lookup, so a failure on
// the way to the factory leaves it null.
HRESULT createInstance(const std::string& progIdOrClsid, const Guid& iid, void** out, std::string* error) {
    if (!out) return kPointer;
    *out = nullptr;
    std::optional<RegistryData> reg;
    if (const HRESULT hr = openRegistry(&reg, error); hr != kOk) return hr;
    // The text is tried as a class id first; only when it does not parse is it looked up as a
    // ProgID.
    std::optional<Guid> clsid = Guid::parse(progIdOrClsid);
    if (!clsid) clsid = registeredClass(*reg, progIdOrClsid, error);
    if (!clsid) return kClassNotRegistered;
    const auto registered = reg->value("CLSID\\" + clsid->toString() + "\\InprocServer32");
    if (!registered || registered->empty()) {
        setError(error, "class " + clsid->toString() + " has no library registered");
        return kClassNotRegistered;
    }
    const fs::path path(*registered);
    std::error_code ec;
    // A relative path in the registry is not resolved against the current folder: real stays empty
    // and the library counts as not found.
    const fs::path real = path.is_absolute() ? fs::canonical(path, ec) : fs::path();
    if (real.empty() || ec) {
        setError(error, "library " + path.string() + " of " + progIdOrClsid + " not found");
        return kDllNotFound;
    }
    // The registry file is the user's to write; only our own library folder is trusted.
    if (!isInsideLibraryFolder(real)) {
        setError(error, "refused to load " + real.string() + ": not inside the library folder " +
                            libraryFolder().string());
        return kAccessDenied;
    }

    void* handle = nullptr;
    {
        // Lookup, load and insertion happen under one lock, so two threads creating the first
        // object of a library cannot both load and store it. The lock is released before the
        // library's factory is called.
        std::lock_guard lock(g_libsMutex);
        auto it = g_libs.find(real);
        if (it != g_libs.end()) {
            handle = it->second;
        } else {
            handle = loadLibrary(real, error);
            if (!handle) return kDllNotFound;
            g_libs.emplace(real, handle);
        }
    }
    auto getClassObject = reinterpret_cast<GetClassObjectFn>(::dlsym(handle, "DllGetClassObject"));
    if (!getClassObject) {
        setError(error, real.string() + " has no DllGetClassObject");
        return kErrorInDll;
    }
    Ref<IClassFactory> factory;
    const Guid factoryIid = kIidClassFactory;
    HRESULT hr = getClassObject(&*clsid, &factoryIid, factory.putVoid());
    // A library that reports success but hands back no factory is treated as a failure too, with
    // kClassNotAvailable in place of its success code.
    if (failed(hr) || !factory) {
        setError(error, "no class object for " + clsid->toString() + " in " + real.string() + ": " + resultText(hr));
        return failed(hr) ? hr : kClassNotAvailable;
    }
    hr = factory->createInstance(nullptr, iid, out);
    if (failed(hr)) setError(error, "creating " + progIdOrClsid + " failed: " + resultText(hr));
    return hr;
}

HRESULT registerLibrary(const fs::path& library, std::string* error) {
    return callExport(library, "DllRegisterServer", error);
}

HRESULT unregisterLibrary(const fs::path& library, std::string* error) {
    return callExport(library, "DllUnregisterServer", error);
}

// Closes the libraries that answer kOk to DllCanUnloadNow. One that lacks this export or gives
// another answer stays loaded, and createInstance goes on using its stored handle.
void freeUnusedLibraries() {
    std::lock_guard lock(g_libsMutex);
    for (auto it = g_libs.begin(); it != g_libs.end();) {
        auto canUnload = reinterpret_cast<PlainFn>(::dlsym(it->second, "DllCanUnloadNow"));
        if (canUnload && canUnload() == kOk) {
            ::dlclose(it->second);
            // erase returns the next entry, which is why the loop header does not advance the
            // iterator.
            it = g_libs.erase(it);
        } else {
            ++it;
        }
    }
}

Ref<EventSink> EventSink::create() { return Ref<EventSink>::adopt(new EventSink()); }

// Knows just the two base interfaces; asking for the IID of an event interface gives kNoInterface.
// A successful answer carries a reference that the caller must release.
HRESULT EventSink::queryInterface(const Guid& iid, void** out) {
    if (!out) return kPointer;
    if (iid == kIidUnknown || iid == kIidDispatch) {
        *out = static_cast<IDispatch*>(this);
        addRef();
        return kOk;
    }
    *out = nullptr;
    return kNoInterface;
}

uint32_t EventSink::release() {
    // The count is copied because refs_ no longer exists once the object has deleted itself.
    const uint32_t n = --refs_;
    if (n == 0) delete this;
    return n;
}

// Events arrive here synchronously from the control. The extra reference in self keeps the sink
// alive if the handler drops the last outside one, for example by disconnecting.
HRESULT EventSink::invoke(DispId id, InvokeKind, std::span<Variant> args, Variant* result, uint32_t*) {
    if (result) *result = Variant();
    auto it = handlers_.find(id);
    if (it == handlers_.end()) return kOk;  // events nobody listens to are fine
    Ref<EventSink> self = Ref<EventSink>::share(this);
    Handler handler = it->second;  // the handler may replace itself
    handler(args);
    return kOk;
}

// Events are addressed by number only, so no name is ever known.
HRESULT EventSink::memberId(std::string_view, DispId*) { return kUnknownName; }

// result_ records whether cookie_ means anything: a null control gives kPointer, and disconnect()
// then has nothing to undo.
Connection::Connection(const Ref<IControl>& control, const Guid& eventIid, const Ref<IDispatch>& sink)
    : control_(control) {
    result_ = control_ ? control_->advise(eventIid, sink.get(), &cookie_) : kPointer;
}

Connection::Connection(Connection&& o) noexcept
    : control_(std::move(o.control_)), cookie_(o.cookie_), result_(o.result_) {
    // Marks the source as unconnected, so its own disconnect() cannot end the subscription that
    // now belongs to this object.
    o.result_ = kFail;
}

Connection& Connection::operator=(Connection&& o) noexcept {
    if (this != &o) {
        // The old subscription must end before cookie_ is overwritten, since no other copy of that
        // cookie is kept here. The self-check above stops an object from cutting its own link.
        disconnect();
        control_ = std::move(o.control_);
        cookie_ = o.cookie_;
        result_ = o.result_;
        o.result_ = kFail;
    }
    return *this;
}

void Connection::disconnect() {
    // A control that refuses to let go of a sink has nothing left to tell: the link is dropped anyway.
    if (control_ && succeeded(result_)) (void)control_->unadvise(cookie_);
    // Released only after unadvise, which still needs the control. A second disconnect() finds no
    // control and a failed result_, and does nothing more.
    control_.reset();
    result_ = kFail;
}

}  // namespace pl::com
