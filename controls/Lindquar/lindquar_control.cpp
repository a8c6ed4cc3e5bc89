#include "controls/Lindquar/lindquar.h"
#include "controls/Lindquar/lindquar_job.h"

namespace pl::lindquar {

namespace {

pl::com::Module g_module;
const pl::com::ServerInfo& serverInfo();

class CLindquarCtrl final : public pl::com::ControlBase<ILindquar, CLindquarCtrl> {
public:
    CLindquarCtrl() : ControlBase(serverInfo()) {}

    int32_t decodeFile(const std::string& inFile, const std::string& outFile) override {
        return pl::lindquar::decodeFile(inFile, outFile, [this](int32_t total, int32_t done) {
            fire(kEventProgression, {total, done});
        });
    }
    void cancel() override { pl::lindquar::cancel(); }
    int32_t getDuration(const std::string& inFile) override { return pl::lindquar::getDuration(inFile); }

    static const pl::com::DispatchTable<CLindquarCtrl>& dispatchTable() {
        using C = CLindquarCtrl;
        static const pl::com::DispatchTable<C> table{
            pl::com::method(kDispDecodeFile, "decodeFile", &C::decodeFile),
            pl::com::method(kDispCancel, "cancel", &C::cancel),
            pl::com::method(kDispGetDuration, "getDuration", &C::getDuration),
        };
        return table;
    }
};

const pl::com::ServerInfo& serverInfo() {
    static const pl::com::ServerInfo info = [] {
        pl::com::ServerInfo i;
        i.module = &g_module;
        i.typeLib.libId = kLibId;
        i.typeLib.name = "LindquarLib";
        i.typeLib.help = "Module de contrôle ActiveX Lindquar";
        i.typeLib.dispatch = {ILindquar::iid(), "_DLindquar", "Interface de dispatch pour Lindquar Control"};
        i.typeLib.events = {kEventsIid, "_DLindquarEvents", "Interface d'événement pour Lindquar Control"};
        i.typeLib.coclassName = "Lindquar";
        i.typeLib.coclassHelp = "Lindquar Control";
        i.typeLib.members = pl::com::describeMembers<CLindquarCtrl>();
        i.typeLib.eventMembers = {{kEventProgression, "progression", pl::com::InvokeKind::Method}};
        i.clsid = kClsid;
        i.progId = kProgId;
        i.displayName = "Lindquar Control";
        i.propPageClsid = kPropPageClsid;
        i.propPageProgId = "LINDQUAR.LindquarPropPage.1";
        i.propPageName = "Lindquar Property Page";
        i.aboutCaption = "À propos de Lindquar Control";
        i.aboutText = "Lindquar Control, Version 1.0";
        i.createControl = []() -> pl::com::IUnknown* { return static_cast<ILindquar*>(new CLindquarCtrl()); };
        return i;
    }();
    return info;
}

}  // namespace

}  // namespace pl::lindquar

PL_COM_DEFINE_SERVER(pl::lindquar::serverInfo)
