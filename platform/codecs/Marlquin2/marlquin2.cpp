/*
 * Puts a percentage-reporting decoder behind a control: a host sets the input and output paths as
 * properties, then calls Decode, which hands both to the decoder and turns its progress callback
 * into events. The paths and the decoder sit at namespace scope, so a second instance in the
 * process sees and overwrites the paths set through the first. serverInfo() joins the control
 * class and its identities for the server macro at the end.
 */
#include "platform/codecs/Marlquin2/marlquin2.h"

#include "platform/codecs/common/percent_decoder.h"

namespace pl::marlquin2 {
namespace {

// One job per control kind at a time: the state is the library's, shared by its instances.
pl::codecs::PercentDecoder g_decoder(pl::codecs::PercentDecoder::Kind::Mp4Aac);
std::string g_input;
std::string g_output;

pl::com::Module g_module;
// Declared ahead because the constructor passes it to the base, while its definition needs the
// complete control class.
const pl::com::ServerInfo& serverInfo();

class CMarlquin2Ctrl final : public pl::com::ControlBase<IMarlquin2, CMarlquin2Ctrl> {
public:
    CMarlquin2Ctrl() : ControlBase(serverInfo()) {}

    std::string InputFile() override { return g_input; }
    void SetInputFile(const std::string& path) override { g_input = path; }
    std::string OutputFile() override { return g_output; }
    void SetOutputFile(const std::string& path) override { g_output = path; }
    // Reads the shared paths, so both must be set before the call. A sink that calls Cancel from
    // inside a progress event reaches this same g_decoder.
    int32_t Decode() override {
        return g_decoder.decode(g_input, g_output, [this](int16_t p) { fire(kEventProgress, {p}); });
    }
    float Duration() override { return g_decoder.duration(g_input); }
    void Cancel() override { g_decoder.cancel(); }

    static const pl::com::DispatchTable<CMarlquin2Ctrl>& dispatchTable() {
        // Late-bound callers depend on these numbers and names. Decode and Duration take no
        // parameters, so DispatchTable also runs them when a script asks for them as a property
        // get.
        static const pl::com::DispatchTable<CMarlquin2Ctrl> table{
            pl::com::property(kInputFile, "InputFile", &CMarlquin2Ctrl::InputFile, &CMarlquin2Ctrl::SetInputFile),
            pl::com::property(kOutputFile, "OutputFile", &CMarlquin2Ctrl::OutputFile, &CMarlquin2Ctrl::SetOutputFile),
            pl::com::method(kDecode, "Decode", &CMarlquin2Ctrl::Decode),
            pl::com::method(kDuration, "Duration", &CMarlquin2Ctrl::Duration),
            pl::com::method(kCancel, "Cancel", &CMarlquin2Ctrl::Cancel),
        };
        return table;
    }
};

const pl::com::ServerInfo& serverInfo() {
    static const pl::com::ServerInfo info = [] {
        pl::com::ServerInfo i;
        i.module = &g_module;
        i.typeLib.libId = pl::com::guid("{8B1C4E30-3F6A-4D2B-9E51-7A0C2D4F6B11}");
        i.typeLib.name = "MARLQUIN2Lib";
        i.typeLib.help = "Marlquin2 ActiveX Control module";
        i.typeLib.dispatch = {IMarlquin2::iid(), "_DMarlquin2", "Dispatch interface for Marlquin2 Control"};
        i.typeLib.events = {kEventsIid, "_DMarlquin2Events", "Event interface for Marlquin2 Control"};
        i.typeLib.coclassName = "Marlquin2";
        i.typeLib.coclassHelp = "Marlquin2 Control";
        i.typeLib.members = pl::com::describeMembers<CMarlquin2Ctrl>();
        i.typeLib.eventMembers = {{kEventProgress, "Progress", pl::com::InvokeKind::Method}};
        i.clsid = kClsid;
        i.progId = kProgId;
        i.displayName = "Marlquin2 Control";
        i.propPageClsid = pl::com::guid("{8B1C4E34-3F6A-4D2B-9E51-7A0C2D4F6B11}");
        i.propPageProgId = "MARLQUIN2.Marlquin2PropPage.1";
        i.propPageName = "Marlquin2 Property Page";
        i.aboutCaption = "About Marlquin2 Control";
        i.aboutText = "Marlquin2 Control, Version 1.0";
        // Nothing here keeps a reference to the new control, so the caller takes it over.
        i.createControl = []() -> pl::com::IUnknown* { return static_cast<IMarlquin2*>(new CMarlquin2Ctrl()); };
        return i;
    }();
    return info;
}

}  // namespace
}  // namespace pl::marlquin2

PL_COM_DEFINE_SERVER(pl::marlquin2::serverInfo)
