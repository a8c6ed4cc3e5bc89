// The Perrowit control: the frame's control class around the ALAC file jobs.
#include "controls/Perrowit/alac_file.h"
#include "controls/Perrowit/perrowit.h"
#include "platform/cancel/cancel_flag.h"

namespace pl::perrowit {

namespace {

pl::com::Module g_module;
const pl::com::ServerInfo& serverInfo();

// Each instance keeps its own cancel flag, so two instances decode two files at once and a cancel
// reaches only its own decode.
class CPerrowitCtrl final : public pl::com::ControlBase<IPerrowit, CPerrowitCtrl> {
public:
    CPerrowitCtrl() : ControlBase(serverInfo()) {}

    int32_t isAlac(const std::string& inFile) override {
        return static_cast<int32_t>(IsAlacFile(inFile));
    }

    int32_t decodeFile(const std::string& inFile, const std::string& outFile) override {
        cancelRequested_ = 0;
        DecodeHooks hooks;
        hooks.progression = [this](int32_t written, int32_t total) {
            fire(kEventProgression, {written, total});
        };
        // A handler may call cancel() re-entrantly; the flag is read before each packet.
        hooks.cancelRequested = [this] { return cancelRequested_ == 1; };
        std::string why;
        bool full = false;
        hooks.messages = [&why](const std::string& m) { why = m; };
        hooks.outOfSpace = &full;
        pl::audio::AudioLoss lost;
        hooks.lost = &lost;
        const long result = DecodeAlacFile(inFile, outFile, hooks);
        // The host learns why through the frame's error info, and what a decode lost of the
        // file; the answer stays 0 or 1.
        if (result != 1)
            pl::com::setErrorInfo({why, full});
        else if (lost.any() || !lost.unmeasured.empty())
            pl::com::setErrorInfo({{}, false, lost.seconds, lost.from, lost.cut, lost.unmeasured});
        return static_cast<int32_t>(result);
    }

    void getInfos(const std::string& inFile, int32_t& duration, int32_t& sample_rate,
                  int32_t& sample_size, int32_t& channels) override {
        StreamInfo info;
        if (!GetAlacInfo(inFile, info)) return;
        duration = info.durationSeconds;
        sample_rate = info.sampleRate;
        sample_size = info.sampleSize;
        channels = info.channels;
    }

    void cancel() override { cancelRequested_ = 1; }

    static const pl::com::DispatchTable<CPerrowitCtrl>& dispatchTable() {
        static const pl::com::DispatchTable<CPerrowitCtrl> table{
            pl::com::method(kDispIsAlac, "isAlac", &CPerrowitCtrl::isAlac),
            pl::com::method(kDispDecodeFile, "decodeFile", &CPerrowitCtrl::decodeFile),
            pl::com::method(kDispGetInfos, "getInfos", &CPerrowitCtrl::getInfos),
            pl::com::method(kDispCancel, "cancel", &CPerrowitCtrl::cancel),
        };
        return table;
    }

private:
    // Set from a progress handler on the decoding thread, or from another thread.
    pl::CancelFlag cancelRequested_{0};
};

const pl::com::ServerInfo& serverInfo() {
    static const pl::com::ServerInfo info = [] {
        pl::com::ServerInfo i;
        i.module = &g_module;
        i.typeLib.libId = kLibId;
        i.typeLib.name = "PerrowitLib";
        i.typeLib.help = "Module de contrôle ActiveX Perrowit";
        i.typeLib.dispatch = {IPerrowit::iid(), "_DPerrowit", "Interface de dispatch pour Perrowit Control"};
        i.typeLib.events = {kEventsIid, "_DPerrowitEvents", "Interface d'événement pour Perrowit Control"};
        i.typeLib.coclassName = "Perrowit";
        i.typeLib.coclassHelp = "Perrowit Control";
        i.typeLib.members = pl::com::describeMembers<CPerrowitCtrl>();
        i.typeLib.eventMembers = {{kEventProgression, "Progression", pl::com::InvokeKind::Method}};
        i.clsid = kClsid;
        i.progId = kProgId;
        i.displayName = "Perrowit Control";
        i.propPageClsid = kPropPageClsid;
        i.propPageProgId = "PERROWIT.PerrowitPropPage.1";
        i.propPageName = "Perrowit Property Page";
        i.aboutCaption = "À propos de Perrowit Control";
        i.aboutText = "Perrowit Control, Version 1.0";
        i.createControl = []() -> pl::com::IUnknown* { return static_cast<IPerrowit*>(new CPerrowitCtrl()); };
        return i;
    }();
    return info;
}

}  // namespace

}  // namespace pl::perrowit

PL_COM_DEFINE_SERVER(pl::perrowit::serverInfo)
