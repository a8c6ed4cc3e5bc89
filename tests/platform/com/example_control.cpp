/*
 * Implements a complete small control and the server description through which a host registers
 * and creates it. Calls come in either directly through IExample or by number through the dispatch
 * table, and both end in the same methods. run() reports each step as an event, and a cancel()
 * made from a handler ends it through process-wide state. That state also holds the name, so
 * instances see each other's changes.
 */
#include "example_control.h"

namespace pl::example {

namespace {

// Job state shared by every instance in the process, as codec controls keep it.
uint8_t g_cancelRequested = 0;
std::string g_name = "example";

pl::com::Module g_module;
// Declared ahead because the constructor below uses it, while its definition creates a
// CExampleCtrl.
const pl::com::ServerInfo& serverInfo();

class CExampleCtrl final : public pl::com::ControlBase<IExample, CExampleCtrl> {
public:
    CExampleCtrl() : ControlBase(serverInfo()) {}

    int32_t add(int32_t a, int32_t b) override { return a + b; }
    void exchange(int32_t& number, std::string& text) override {
        number *= 2;
        text += "!";
    }
    int32_t run(int32_t frames) override {
        // Clears a cancel left from before this job, so only a cancel made while the job runs can
        // stop it.
        g_cancelRequested = 0;
        int32_t done = 0;
        while (done < frames && g_cancelRequested != 1) {
            ++done;
            // The flag is tested again after each event. With 10 frames and a cancel during the
            // first event, run returns 1; with 0 frames it returns 0 and fires nothing.
            fire(kEventProgress, {frames, done});
        }
        return done;
    }
    void cancel() override { g_cancelRequested = 1; }
    std::string name() override { return g_name; }
    void setName(const std::string& name) override { g_name = name; }

    static const pl::com::DispatchTable<CExampleCtrl>& dispatchTable() {
        // These numbers are what callers pass to invoke, so changing one breaks callers that have
        // stored it.
        static const pl::com::DispatchTable<CExampleCtrl> table{
            pl::com::method(1, "add", &CExampleCtrl::add),
            pl::com::method(2, "exchange", &CExampleCtrl::exchange),
            pl::com::method(3, "run", &CExampleCtrl::run),
            pl::com::method(4, "cancel", &CExampleCtrl::cancel),
            pl::com::property(5, "Name", &CExampleCtrl::name, &CExampleCtrl::setName),
        };
        return table;
    }
};

const pl::com::ServerInfo& serverInfo() {
    static const pl::com::ServerInfo info = [] {
        pl::com::ServerInfo i;
        i.module = &g_module;
        i.typeLib.libId = pl::com::guid("{3F2A8C50-6D0E-4B7A-9C14-0E5D2B7A9F60}");
        i.typeLib.name = "ExampleLib";
        i.typeLib.help = "Example ActiveX Control module";
        i.typeLib.dispatch = {IExample::iid(), "_DExample", "Dispatch interface for Example Control"};
        i.typeLib.events = {kEventsIid, "_DExampleEvents", "Event interface for Example Control"};
        i.typeLib.coclassName = "Example";
        i.typeLib.coclassHelp = "Example Control";
        i.typeLib.members = pl::com::describeMembers<CExampleCtrl>();
        i.typeLib.eventMembers = {{kEventProgress, "Progress", pl::com::InvokeKind::Method}};
#ifdef PL_EXAMPLE_BROKEN_TYPELIB
        // Two events with one number: the type library is refused.
        i.typeLib.eventMembers.push_back({kEventProgress, "Progress2", pl::com::InvokeKind::Method});
#endif
        i.clsid = kClsid;
        i.progId = kProgId;
        i.displayName = "Example Control";
        i.propPageClsid = kPropPageClsid;
        i.propPageProgId = "PLEXAMPLE.ExamplePropPage.1";
        i.propPageName = "Example Property Page";
        i.aboutCaption = "About Example Control";
        i.aboutText = "Example Control, Version 1.0";
        i.createControl = []() -> pl::com::IUnknown* { return static_cast<IExample*>(new CExampleCtrl()); };
        return i;
    }();
    return info;
}

}  // namespace

}  // namespace pl::example

// Stands outside the namespaces, hence the full name. It must stay in this source file because
// serverInfo has internal linkage.
PL_COM_DEFINE_SERVER(pl::example::serverInfo)
