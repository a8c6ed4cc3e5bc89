/*
 * Offers AC-3 decoding as a COM control. An instance is a thin front: the paths sit in two globals
 * and the work goes to one shared PercentDecoder. A caller sets InputFile and OutputFile, then
 * calls Decode, which reports its percentages as Progress events. serverInfo() describes the
 * control and supplies the function that creates it, and the macro at the end is given serverInfo.
 */
#include "platform/codecs/Colmary/colmary.h"

#include "platform/codecs/common/percent_decoder.h"

namespace pl::colmary {
namespace {

// One job per control kind at a time: the state is the library's, shared by its instances.
pl::codecs::PercentDecoder g_decoder(pl::codecs::PercentDecoder::Kind::Ac3);
// Shared as well: a path set through one instance is what Decode, Duration and InputFile of
// another instance use.
std::string g_input;
std::string g_output;

pl::com::Module g_module;
// Declared early because the constructor of CColmaryCtrl calls it, while its definition needs the
// complete class for createControl.
const pl::com::ServerInfo& serverInfo();

class CColmaryCtrl final : public pl::com::ControlBase<IColmary, CColmaryCtrl> {
public:
    CColmaryCtrl() : ControlBase(serverInfo()) {}

    std::string InputFile() override { return g_input; }
    void SetInputFile(const std::string& path) override { g_input = path; }
    std::string OutputFile() override { return g_output; }
    void SetOutputFile(const std::string& path) override { g_output = path; }
    int32_t Decode() override {
        // The callback holds this, so Progress fires on the instance that called Decode, and that
        // instance must live as long as the decoder may call back.
        return g_decoder.decode(g_input, g_output, [this](int16_t p) { fire(kEventProgress, {p}); });
    }
    float Duration() override { return g_decoder.duration(g_input); }
    // Acts on the shared decoder, so it reaches a job whichever instance started it.
    void Cancel() override { g_decoder.cancel(); }

    static const pl::com::DispatchTable<CColmaryCtrl>& dispatchTable() {
        static const pl::com::DispatchTable<CColmaryCtrl> table{
            pl::com::property(kOutputFile, "OutputFile", &CColmaryCtrl::OutputFile, &CColmaryCtrl::SetOutputFile),
            pl::com::property(kInputFile, "InputFile", &CColmaryCtrl::InputFile, &CColmaryCtrl::SetInputFile),
            pl::com::method(kDecode, "Decode", &CColmaryCtrl::Decode),
            pl::com::method(kDuration, "Duration", &CColmaryCtrl::Duration),
            pl::com::method(kCancel, "Cancel", &CColmaryCtrl::Cancel),
        };
        return table;
    }
};

const pl::com::ServerInfo& serverInfo() {
    // Built once, on the first call; later calls return the same object.
    static const pl::com::ServerInfo info = [] {
        pl::com::ServerInfo i;
        i.module = &g_module;
        i.typeLib.libId = pl::com::guid("{8B1C4E40-3F6A-4D2B-9E51-7A0C2D4F6B11}");
        i.typeLib.name = "COLMARYLib";
        i.typeLib.help = "Colmary ActiveX Control module";
        i.typeLib.dispatch = {IColmary::iid(), "_DColmary", "Dispatch interface for Colmary Control"};
        i.typeLib.events = {kEventsIid, "_DColmaryEvents", "Event interface for Colmary Control"};
        i.typeLib.coclassName = "Colmary";
        i.typeLib.coclassHelp = "Colmary Control";
        i.typeLib.members = pl::com::describeMembers<CColmaryCtrl>();
        i.typeLib.eventMembers = {{kEventProgress, "Progress", pl::com::InvokeKind::Method}};
        i.clsid = kClsid;
        i.progId = kProgId;
        i.displayName = "Colmary Control";
        i.propPageClsid = pl::com::guid("{8B1C4E44-3F6A-4D2B-9E51-7A0C2D4F6B11}");
        i.propPageProgId = "COLMARY.ColmaryPropPage.1";
        i.propPageName = "Colmary Property Page";
        i.aboutCaption = "About Colmary Control";
        i.aboutText = "Colmary Control, Version 1.0";
        // Only stored at this point. Running it while info is still being built would re-enter
        // serverInfo() through the control's constructor.
        i.createControl = []() -> pl::com::IUnknown* { return static_cast<IColmary*>(new CColmaryCtrl()); };
        return i;
    }();
    return info;
}

}  // namespace
}  // namespace pl::colmary

PL_COM_DEFINE_SERVER(pl::colmary::serverInfo)
