/*
 * Defines a small control inside the test program and turns one ControlDescription into the
 * ServerInfo that the COM frame works from. The tests check that the texts and ids arrive there,
 * that members from a shared base can be called by number, and that class factories create objects
 * and hold the module as they should. All of them share one Module, so a test that leaks an object
 * or a lock disturbs the counts of the next.
 */
#include <gtest/gtest.h>

#include "platform/com/com.h"

namespace {

using namespace pl::com;

// Has no iid() of its own; callers ask for the derived ITimes, which supplies one.
struct IShared : IControl {
    virtual int32_t twice(int32_t v) = 0;
    virtual std::string label() = 0;
    virtual void setLabel(const std::string& s) = 0;
};

struct ITimes : IShared {
    static const Guid& iid() {
        static const Guid g = guid("{0C1D2E3F-4A5B-4C6D-8E7F-8091A2B3C4D5}");
        return g;
    }
    virtual int32_t times(int32_t a, int32_t b) = 0;
};

// Members implemented once for several controls, as a shared base does.
template <class Iface, class Derived>
class SharedMembers : public ControlBase<Iface, Derived> {
public:
    using ControlBase<Iface, Derived>::ControlBase;
    int32_t twice(int32_t v) override { return 2 * v; }
    std::string label() override { return label_; }
    void setLabel(const std::string& s) override { label_ = s; }

private:
    std::string label_;
};

Module g_module;
// Declared ahead because the TimesCtrl constructor needs it, while its definition needs the
// complete TimesCtrl.
const ServerInfo& serverInfo();

class TimesCtrl final : public SharedMembers<ITimes, TimesCtrl> {
public:
    TimesCtrl() : SharedMembers(serverInfo()) {}
    int32_t times(int32_t a, int32_t b) override { return a * b; }

    static const DispatchTable<TimesCtrl>& dispatchTable() {
        using C = TimesCtrl;
        // The numbers are out of order on purpose of the order check below: members must be listed
        // as 7, 3, 5 and not sorted. The entries for twice and Label name C explicitly because
        // &C::twice has the type of a pointer to a member of SharedMembers, so deduction would
        // pick the base instead of TimesCtrl.
        static const DispatchTable<C> table{
            method(7, "times", &C::times),
            method<C>(3, "twice", &C::twice),
            property<C>(5, "Label", &C::label, &C::setLabel),
        };
        return table;
    }
};

// Returns a fresh value on each call. The designated initializers must keep the order in which
// ControlDescription declares its fields, or this won't compile.
ControlDescription description() {
    return {
        .libId = guid("{0C1D2E30-4A5B-4C6D-8E7F-8091A2B3C4D5}"),
        .libName = "TimesLib",
        .libHelp = "Times module",
        .dispatchName = "_DTimes",
        .dispatchHelp = "Dispatch interface for Times",
        .eventsIid = guid("{0C1D2E31-4A5B-4C6D-8E7F-8091A2B3C4D5}"),
        .eventsName = "_DTimesEvents",
        .eventsHelp = "Event interface for Times",
        .events = {{1, "Ticked", InvokeKind::Method}},
        .coclassName = "Times",
        .coclassHelp = "Times Control",
        .clsid = guid("{0C1D2E32-4A5B-4C6D-8E7F-8091A2B3C4D5}"),
        .progId = "TIMES.TimesCtrl.1",
        .displayName = "Times Control",
        .propPageClsid = guid("{0C1D2E33-4A5B-4C6D-8E7F-8091A2B3C4D5}"),
        .propPageProgId = "TIMES.TimesPropPage.1",
        .propPageName = "Times Property Page",
        .aboutCaption = "About Times",
        .aboutText = "Times, Version 1.0",
    };
}

const ServerInfo& serverInfo() {
    // Built on the first call and kept for the life of the program, so references to it stay
    // valid.
    static const ServerInfo info = controlServerInfo<ITimes, TimesCtrl>(g_module, description());
    return info;
}

TEST(ControlDescription, EveryTextAndIdentityReachesTheServerInfo) {
    const ControlDescription d = description();
    const ServerInfo& i = serverInfo();
    EXPECT_EQ(i.module, &g_module);
    EXPECT_EQ(i.typeLib.libId, d.libId);
    EXPECT_EQ(i.typeLib.name, d.libName);
    EXPECT_EQ(i.typeLib.help, d.libHelp);
    EXPECT_EQ(i.typeLib.dispatch.iid, ITimes::iid());
    EXPECT_EQ(i.typeLib.dispatch.name, d.dispatchName);
    EXPECT_EQ(i.typeLib.dispatch.help, d.dispatchHelp);
    EXPECT_EQ(i.typeLib.events.iid, d.eventsIid);
    EXPECT_EQ(i.typeLib.events.name, d.eventsName);
    EXPECT_EQ(i.typeLib.events.help, d.eventsHelp);
    EXPECT_EQ(i.typeLib.coclassName, d.coclassName);
    EXPECT_EQ(i.typeLib.coclassHelp, d.coclassHelp);
    ASSERT_EQ(i.typeLib.eventMembers.size(), 1u);
    EXPECT_EQ(i.typeLib.eventMembers[0].name, "Ticked");
    EXPECT_EQ(i.clsid, d.clsid);
    EXPECT_EQ(i.progId, d.progId);
    EXPECT_EQ(i.displayName, d.displayName);
    EXPECT_EQ(i.propPageClsid, d.propPageClsid);
    EXPECT_EQ(i.propPageProgId, d.propPageProgId);
    EXPECT_EQ(i.propPageName, d.propPageName);
    EXPECT_EQ(i.aboutCaption, d.aboutCaption);
    EXPECT_EQ(i.aboutText, d.aboutText);

    // The dispatch table in its order, both halves of the property, then AboutBox.
    std::vector<std::pair<DispId, std::string>> members;
    for (const auto& m : i.typeLib.members) members.emplace_back(m.id, m.name);
    // Label appears twice because reading and writing are separate entries with the same number 5.
    // The validation below must accept that pair.
    const std::vector<std::pair<DispId, std::string>> expected{
        {7, "times"}, {3, "twice"}, {5, "Label"}, {5, "Label"}, {kDispIdAboutBox, "AboutBox"}};
    EXPECT_EQ(members, expected);
    const pl::Result valid = validateTypeLib(i.typeLib);
    EXPECT_TRUE(valid.ok()) << valid.text();
}

TEST(ControlDescription, FactoryMakesTheControlAndInheritedMembersDispatch) {
    ASSERT_TRUE(serverInfo().createControl);
    // adopt takes over the reference that createControl hands out. Adding another one here would
    // keep the object alive after the resets at the end.
    Ref<IUnknown> obj = Ref<IUnknown>::adopt(serverInfo().createControl());
    ASSERT_TRUE(obj);
    EXPECT_EQ(g_module.liveObjects(), 1);
    Ref<ITimes> ctrl = obj.as<ITimes>();
    ASSERT_TRUE(ctrl);

    Variant r;
    std::vector<Variant> two{Variant(int32_t(6)), Variant(int32_t(7))};
    // 6 * 7 goes to the control's own member; the next call, 2 * 21, goes to one inherited from
    // the shared base.
    ASSERT_EQ(ctrl->invoke(7, InvokeKind::Method, two, &r), kOk);
    EXPECT_EQ(r.toInt(), 42);
    std::vector<Variant> one{Variant(int32_t(21))};
    ASSERT_EQ(ctrl->invoke(3, InvokeKind::Method, one, &r), kOk);
    EXPECT_EQ(r.toInt(), 42);
    std::vector<Variant> text{Variant(std::string("x"))};
    ASSERT_EQ(ctrl->invoke(5, InvokeKind::PropertyPut, text, nullptr), kOk);
    ASSERT_EQ(ctrl->invoke(5, InvokeKind::PropertyGet, {}, &r), kOk);
    EXPECT_EQ(r.toString(), "x");
    EXPECT_EQ(ctrl->label(), "x");
    DispId id = 0;
    // Names are matched without regard to case: "TWICE" finds "twice".
    ASSERT_EQ(ctrl->memberId("TWICE", &id), kOk);
    EXPECT_EQ(id, 3);

    // Both references point to the same object, so the live count reaches 0 only after both are
    // gone.
    ctrl.reset();
    obj.reset();
    EXPECT_EQ(g_module.liveObjects(), 0);
}

TEST(ControlDescription, FactoriesOfTheControlAndItsPropertyPage) {
    const ServerInfo& info = serverInfo();
    // An unknown class id must give an error and leave the output pointer null.
    void* raw = nullptr;
    EXPECT_EQ(getClassObject(info, guid("{0C1D2E39-4A5B-4C6D-8E7F-8091A2B3C4D5}"), kIidClassFactory, &raw),
              kClassNotAvailable);
    EXPECT_EQ(raw, nullptr);

    // The control and its property page go through the same steps; only the interfaces they offer
    // differ.
    for (const Guid& clsid : {info.clsid, info.propPageClsid}) {
        Ref<IClassFactory> factory;
        ASSERT_EQ(getClassObject(info, clsid, kIidClassFactory, factory.putVoid()), kOk);
        EXPECT_FALSE(g_module.canUnload()) << "a factory keeps the library";
        EXPECT_TRUE(factory.as<IUnknown>());
        EXPECT_FALSE(factory.as<IDispatch>());

        // Serves only as a non-null outer object. It is itself a factory, which is enough to make
        // createInstance refuse aggregation.
        Ref<IUnknown> outer;
        ASSERT_EQ(getClassObject(info, info.clsid, kIidUnknown, outer.putVoid()), kOk);
        EXPECT_EQ(factory->createInstance(outer.get(), kIidUnknown, &raw), kNoAggregation);
        EXPECT_EQ(raw, nullptr);

        const bool page = clsid == info.propPageClsid;
        Ref<IUnknown> obj;
        ASSERT_EQ(factory->createInstance(nullptr, kIidUnknown, obj.putVoid()), kOk);
        ASSERT_TRUE(obj);
        // Two factories are alive at this point, yet the count is 1: factories block unloading but
        // aren't counted as live objects.
        EXPECT_EQ(g_module.liveObjects(), 1);
        void* asPage = nullptr;
        EXPECT_EQ(obj->queryInterface(kIidPropertyPage, &asPage), page ? kOk : kNoInterface);
        // A successful query adds a reference that no Ref holds here. Without this release the
        // page would survive obj.reset() and the count below would stay at 1.
        if (asPage) static_cast<IUnknown*>(asPage)->release();
        EXPECT_EQ(static_cast<bool>(obj.as<IDispatch>()), !page);
        EXPECT_EQ(obj->queryInterface(kIidPropertyPage, nullptr), kPointer);
        obj.reset();
        EXPECT_EQ(g_module.liveObjects(), 0);

        EXPECT_EQ(factory->lockServer(true), kOk);
        // outer holds a factory too, so both must go before the check shows that the lock alone
        // keeps the module.
        outer.reset();
        factory.reset();
        EXPECT_FALSE(g_module.canUnload()) << "a server lock outlives its factory";
        // The lock belongs to the module and not to the factory that set it, so a new factory can
        // release it.
        ASSERT_EQ(getClassObject(info, clsid, kIidClassFactory, factory.putVoid()), kOk);
        EXPECT_EQ(factory->lockServer(false), kOk);
        factory.reset();
        EXPECT_TRUE(g_module.canUnload());
    }
}

}  // namespace
