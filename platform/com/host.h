#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <span>
#include <string>

#include "platform/com/object.h"

namespace pl::com {

// The folder whose libraries hosts may load: the one holding the frame's own library (build/lib
// in the build tree, the installation's library folder once installed). Canonical.
std::filesystem::path libraryFolder();
// True when `path` (symbolic links resolved) is a regular file inside libraryFolder().
bool isInsideLibraryFolder(const std::filesystem::path& path);

// The class a ProgID names ("Wendsley.WendsleyCtrl.1"), from the registry.
[[nodiscard]] HRESULT classFromProgId(const std::string& progId, Guid* clsid, std::string* error = nullptr);

// Creates an object by ProgID (or by CLSID text "{...}"): registry -> CLSID -> InprocServer32
// path -> load -> DllGetClassObject -> createInstance. A registered path outside
// libraryFolder() is refused with kAccessDenied and never loaded. `error` gets a readable cause.
[[nodiscard]] HRESULT createInstance(const std::string& progIdOrClsid, const Guid& iid, void** out,
                                     std::string* error = nullptr);

template <class I>
Ref<I> create(const std::string& progIdOrClsid, HRESULT* result = nullptr, std::string* error = nullptr) {
    Ref<I> r;
    const HRESULT hr = createInstance(progIdOrClsid, I::iid(), r.putVoid(), error);
    if (result) *result = hr;
    return r;
}

// The registration tool's work: loads the library named (any path: the caller chose it) and
// calls its DllRegisterServer / DllUnregisterServer.
[[nodiscard]] HRESULT registerLibrary(const std::filesystem::path& library, std::string* error = nullptr);
[[nodiscard]] HRESULT unregisterLibrary(const std::filesystem::path& library, std::string* error = nullptr);

// Unloads the control libraries whose DllCanUnloadNow says they may go.
void freeUnusedLibraries();

// A host's receiver of a control's events: one handler per event number, called with the
// event's arguments (by-reference arguments may be written to).
class EventSink final : public IDispatch {
public:
    using Handler = std::function<void(std::span<Variant> args)>;
    static Ref<EventSink> create();

    void on(DispId id, Handler handler) { handlers_[id] = std::move(handler); }

    [[nodiscard]] HRESULT queryInterface(const Guid& iid, void** out) override;
    uint32_t addRef() override { return ++refs_; }
    uint32_t release() override;
    [[nodiscard]] HRESULT invoke(DispId id, InvokeKind kind, std::span<Variant> args, Variant* result,
                   uint32_t* argError = nullptr) override;
    [[nodiscard]] HRESULT memberId(std::string_view name, DispId* id) override;

private:
    EventSink() = default;
    ~EventSink() override = default;
    std::map<DispId, Handler> handlers_;
    std::atomic<uint32_t> refs_{1};
};

// Connects a sink to a control's events for the lifetime of the object.
class Connection {
public:
    Connection() = default;
    Connection(const Ref<IControl>& control, const Guid& eventIid, const Ref<IDispatch>& sink);
    ~Connection() { disconnect(); }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
    Connection(Connection&& o) noexcept;
    Connection& operator=(Connection&& o) noexcept;

    HRESULT result() const { return result_; }
    bool connected() const { return control_ && succeeded(result_); }
    void disconnect();

private:
    Ref<IControl> control_;
    uint32_t cookie_ = 0;
    HRESULT result_ = kFail;
};

}  // namespace pl::com
