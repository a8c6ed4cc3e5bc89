/*
 * Exposes the encoder as an ActiveX control. A host's calls arrive through the dispatch table, the
 * instance's job does the encoding, and its progress goes back to the host as events while
 * encodeFile is still running.
 */
#include "controls/Ostrafen/ostrafen.h"
#include "controls/Ostrafen/ostrafen_job.h"

namespace pl::ostrafen {

namespace {

pl::com::Module g_module;
// Declared ahead because the constructor needs it, while its definition needs the complete control
// class.
const pl::com::ServerInfo& serverInfo();

class COstrafenCtrl final : public pl::com::ControlBase<IOstrafen, COstrafenCtrl> {
public:
    COstrafenCtrl() : ControlBase(serverInfo()) {}

    int32_t encodeFile(const std::string& inFile, const std::string& outFile) override {
        const int32_t result = job_.encodeFile(inFile, outFile, [this](int32_t total, int32_t done) {
            fire(kEventProgression, {total, done});
        });
        // The host learns why through the frame's error info.
        if (result != 1) pl::com::setErrorInfo({job_.lastReason(), false});
        return result;
    }
    // The qualified name is essential: unqualified, the call would find this method and recurse.
    // The value is shared by the process and read when an encode starts, so a running one keeps
    // its quality.
    void setQuality(int32_t inQuality) override { pl::ostrafen::setQuality(inQuality); }
    // Only raises the job's flag and returns without waiting. The next encodeFile clears it first,
    // so a cancel made while idle has no effect.
    void cancel() override { job_.cancel(); }

    static const pl::com::DispatchTable<COstrafenCtrl>& dispatchTable() {
        using C = COstrafenCtrl;
        static const pl::com::DispatchTable<C> table{
            pl::com::method(kDispEncodeFile, "encodeFile", &C::encodeFile),
            pl::com::method(kDispSetQuality, "setQuality", &C::setQuality),
            pl::com::method(kDispCancel, "cancel", &C::cancel),
        };
        return table;
    }

private:
    EncodeJob job_;
};

const pl::com::ServerInfo& serverInfo() {
    // Built on the first call and then shared by every instance. Designated initialisers must
    // follow the order in which the structure declares its fields.
    static const pl::com::ServerInfo info = pl::com::controlServerInfo<IOstrafen, COstrafenCtrl>(g_module, {
        .libId = kLibId,
        .libName = "OstrafenLib",
        .libHelp = "Module de contrôle ActiveX Ostrafen",
        .dispatchName = "_DOstrafen",
        .dispatchHelp = "Interface de dispatch pour Ostrafen Control",
        .eventsIid = kEventsIid,
        .eventsName = "_DOstrafenEvents",
        .eventsHelp = "Interface d'événement pour Ostrafen Control",
        .events = {{kEventProgression, "Progression", pl::com::InvokeKind::Method}},
        .coclassName = "Ostrafen",
        .coclassHelp = "Ostrafen Control",
        .clsid = kClsid,
        .progId = kProgId,
        .displayName = "Ostrafen Control",
        .propPageClsid = kPropPageClsid,
        .propPageProgId = "OSTRAFEN.OstrafenPropPage.1",
        .propPageName = "Ostrafen Property Page",
        .aboutCaption = "À propos de Ostrafen Control",
        .aboutText = "Ostrafen Control, Version 1.0",
    });
    return info;
}

}  // namespace

}  // namespace pl::ostrafen

PL_COM_DEFINE_SERVER(pl::ostrafen::serverInfo)
