/*
 * Makes a decode job callable by a host as a dispatch control. A decodeFile call runs the job to
 * its end before returning and fires progress events meanwhile, while cancel() only sets a flag
 * that the decode loop tests between frames. The dispatch table routes member numbers to the
 * methods, and serverInfo() supplies the control's description to the constructor and the server
 * macro.
 */
#include "controls/Lindquar/lindquar.h"
#include "controls/Lindquar/lindquar_job.h"

namespace pl::lindquar {

namespace {

pl::com::Module g_module;
const pl::com::ServerInfo& serverInfo();

class CLindquarCtrl final : public pl::com::ControlBase<ILindquar, CLindquarCtrl> {
public:
    CLindquarCtrl() : ControlBase(serverInfo()) {}

    // Error info can accompany either result: a failure carries the reason and whether space ran
    // out, and a success that lost audio carries an empty reason with the seconds lost, their
    // start and whether the end was cut.
    int32_t decodeFile(const std::string& inFile, const std::string& outFile) override {
        // The events go out during the decode, so a host's handler may call cancel() on this same
        // control; a decode ended that way still answers 1.
        const int32_t result = job_.decodeFile(inFile, outFile, [this](int32_t total, int32_t done) {
            fire(kEventProgression, {total, done});
        });
        // The host learns why through the frame's error info.
        if (result != 1)
            pl::com::setErrorInfo({job_.lastError(), job_.lastErrorOutOfSpace()});
        else if (const auto& lost = job_.lastLoss(); lost.any())
            pl::com::setErrorInfo({{}, false, lost.seconds, lost.from, lost.cut});
        return result;
    }
    void cancel() override { job_.cancel(); }
    // The namespace is spelled out because a plain getDuration would find this member and recurse
    // without end.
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

private:
    DecodeJob job_;
};

const pl::com::ServerInfo& serverInfo() {
    static const pl::com::ServerInfo info = pl::com::controlServerInfo<ILindquar, CLindquarCtrl>(g_module, {
        .libId = kLibId,
        .libName = "LindquarLib",
        .libHelp = "Module de contrôle ActiveX Lindquar",
        .dispatchName = "_DLindquar",
        .dispatchHelp = "Interface de dispatch pour Lindquar Control",
        .eventsIid = kEventsIid,
        .eventsName = "_DLindquarEvents",
        .eventsHelp = "Interface d'événement pour Lindquar Control",
        .events = {{kEventProgression, "progression", pl::com::InvokeKind::Method}},
        .coclassName = "Lindquar",
        .coclassHelp = "Lindquar Control",
        .clsid = kClsid,
        .progId = kProgId,
        .displayName = "Lindquar Control",
        .propPageClsid = kPropPageClsid,
        .propPageProgId = "LINDQUAR.LindquarPropPage.1",
        .propPageName = "Lindquar Property Page",
        .aboutCaption = "À propos de Lindquar Control",
        .aboutText = "Lindquar Control, Version 1.0",
    });
    return info;
}

}  // namespace

}  // namespace pl::lindquar

PL_COM_DEFINE_SERVER(pl::lindquar::serverInfo)
