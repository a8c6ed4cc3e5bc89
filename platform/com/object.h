#pragma once

#include <atomic>
#include <cstdint>
#include <span>
#include <string_view>
#include <utility>

#include "platform/com/types.h"
#include "platform/com/variant.h"

namespace pl::com {

// Every object handed across a library boundary: reference counted, asked for its interfaces
// by identity. Objects are released, never deleted by their users.
struct IUnknown {
    static const Guid& iid() { return kIidUnknown; }
    [[nodiscard]] virtual HRESULT queryInterface(const Guid& iid, void** out) = 0;
    virtual uint32_t addRef() = 0;
    virtual uint32_t release() = 0;

protected:
    virtual ~IUnknown() = default;
};

enum class InvokeKind : uint8_t {
    Method = 1,
    PropertyGet = 2,
    PropertyPut = 4,
};

// Late-bound calls by member number. Arguments are in declaration order (first parameter
// first); each is converted to the declared type before the member runs, and by-reference
// arguments receive what the member left in its parameter.
struct IDispatch : IUnknown {
    static const Guid& iid() { return kIidDispatch; }
    // `argError`, when given, receives the index of the argument that failed to convert.
    [[nodiscard]] virtual HRESULT invoke(DispId id, InvokeKind kind, std::span<Variant> args, Variant* result,
                           uint32_t* argError = nullptr) = 0;
    // The member number of a name (compared without regard to case), or kUnknownName.
    [[nodiscard]] virtual HRESULT memberId(std::string_view name, DispId* id) = 0;
};

// What every control offers on top of its dispatch interface: its event connection point.
struct IControl : IDispatch {
    static const Guid& iid() { return kIidControl; }
    // Connects a sink to the event interface `eventIid`; events then reach sink->invoke
    // synchronously, from inside the running method. The control holds a reference to the sink
    // until unadvise.
    [[nodiscard]] virtual HRESULT advise(const Guid& eventIid, IDispatch* sink, uint32_t* cookie) = 0;
    [[nodiscard]] virtual HRESULT unadvise(uint32_t cookie) = 0;
};

struct IClassFactory : IUnknown {
    static const Guid& iid() { return kIidClassFactory; }
    [[nodiscard]] virtual HRESULT createInstance(IUnknown* outer, const Guid& iid, void** out) = 0;
    [[nodiscard]] virtual HRESULT lockServer(bool lock) = 0;
};

// Owning pointer to an interface: adds a reference on copy, releases on destruction.
template <class T>
class Ref {
public:
    Ref() = default;
    Ref(std::nullptr_t) {}
    // Takes over a reference the caller already owns (as queryInterface and create hand out).
    static Ref adopt(T* p) {
        Ref r;
        r.p_ = p;
        return r;
    }
    // Adds a reference of its own.
    static Ref share(T* p) {
        if (p) p->addRef();
        return adopt(p);
    }
    Ref(const Ref& o) : p_(o.p_) {
        if (p_) p_->addRef();
    }
    Ref(Ref&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
    template <class U>
        requires std::is_convertible_v<U*, T*>
    Ref(const Ref<U>& o) : p_(o.get()) {
        if (p_) p_->addRef();
    }
    Ref& operator=(Ref o) noexcept {
        std::swap(p_, o.p_);
        return *this;
    }
    ~Ref() { reset(); }

    void reset() {
        if (T* p = std::exchange(p_, nullptr)) p->release();
    }
    T* get() const { return p_; }
    T* operator->() const { return p_; }
    T& operator*() const { return *p_; }
    explicit operator bool() const { return p_ != nullptr; }
    // For out-parameters: releases what is held and hands out the slot.
    T** put() {
        reset();
        return &p_;
    }
    void** putVoid() { return reinterpret_cast<void**>(put()); }
    T* detach() { return std::exchange(p_, nullptr); }

    // Asks the object for another of its interfaces (I::iid()); empty when it has none.
    template <class I>
    Ref<I> as() const {
        Ref<I> r;
        if (p_) (void)p_->queryInterface(I::iid(), r.putVoid());  // a refusal leaves r empty, which says it
        return r;
    }

private:
    T* p_ = nullptr;
};

// The library-wide count of live objects and server locks that decides whether a control
// library may be unloaded.
class Module {
public:
    void objectCreated() { objects_.fetch_add(1); }
    void objectDestroyed() { objects_.fetch_sub(1); }
    void lock() { locks_.fetch_add(1); }
    void unlock() { locks_.fetch_sub(1); }
    bool canUnload() const { return objects_.load() == 0 && locks_.load() == 0; }
    long liveObjects() const { return objects_.load(); }

private:
    std::atomic<long> objects_{0};
    std::atomic<long> locks_{0};
};

}  // namespace pl::com
