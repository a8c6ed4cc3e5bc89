/*
 * Offers AAC decoding as a COM control, with an extra test for MP4 input. Instances keep no paths
 * of their own: the setters fill two globals, and Decode, Duration and IsMP4 read the input path
 * from there. Decoding and cancelling go to one shared PercentDecoder, whose percentages come back
 * as Progress events. serverInfo() ties the class, its identifiers and its type library
 * description together for the server macro at the end.
 */
#include "platform/codecs/Marlquin/marlquin.h"

#include "platform/codecs/common/percent_decoder.h"

namespace pl::marlquin {
namespace {

// One job per control kind at a time: the state is the library's, shared by its instances.
pl::codecs::PercentDecoder g_decoder(pl::codecs::PercentDecoder::Kind::Aac);
// The setters only store the text; a path is put to use when Decode, Duration or IsMP4 is called,
// with whatever value was set last by any instance.
std::string g_input;
std::string g_output;

pl::com::Module g_module;
// The class below needs this declaration for its constructor, and the definition needs the
// finished class, so the two cannot simply swap places.
const pl::com::ServerInfo& serverInfo();

class CMarlquinCtrl final : public pl::com::ControlBase<IMarlquin, CMarlquinCtrl> {
public:
    CMarlquinCtrl() : ControlBase(serverInfo()) {}

    std::string InputFile() override { return g_input; }
    void SetInputFile(const std::string& path) override { g_input = path; }
    std::string OutputFile() override { return g_output; }
    void SetOutputFile(const std::string& path) override { g_output = path; }
    int32_t Decode() override {
        // Capturing this sends Progress to the listeners of the calling instance, although the
        // decoder is shared; the instance must outlive the callbacks.
        return g_decoder.decode(g_input, g_output, [this](int16_t p) { fire(kEventProgress, {p}); });
    }
    float Duration() override { return g_decoder.duration(g_input); }
    // A static test on the stored path: g_decoder is not involved, so no Decode has to come first.
    bool IsMP4() override { return pl::codecs::PercentDecoder::isMp4(g_input); }
    void Cancel() override { g_decoder.cancel(); }

    static const pl::com::DispatchTable<CMarlquinCtrl>& dispatchTable() {
        // Built on first use and then shared by the instances. Each entry ties a member number and
        // name to its method, so a member added to IMarlquin needs an entry here as well.
        static const pl::com::DispatchTable<CMarlquinCtrl> table{
            pl::com::property(kInputFile, "InputFile", &CMarlquinCtrl::InputFile, &CMarlquinCtrl::SetInputFile),
            pl::com::property(kOutputFile, "OutputFile", &CMarlquinCtrl::OutputFile, &CMarlquinCtrl::SetOutputFile),
            pl::com::method(kDecode, "Decode", &CMarlquinCtrl::Decode),
            pl::com::method(kDuration, "Duration", &CMarlquinCtrl::Duration),
            pl::com::method(kIsMp4, "IsMP4", &CMarlquinCtrl::IsMP4),
            pl::com::method(kCancel, "Cancel", &CMarlquinCtrl::Cancel),
        };
        return table;
    }
};

const pl::com::ServerInfo& serverInfo() {
    static const pl::com::ServerInfo info = [] {
        pl::com::ServerInfo i;
        i.module = &g_module;
        i.typeLib.libId = pl::com::guid("{8B1C4E20-3F6A-4D2B-9E51-7A0C2D4F6B11}");
        i.typeLib.name = "MARLQUINLib";
        i.typeLib.help = "Marlquin ActiveX Control module";
        i.typeLib.dispatch = {IMarlquin::iid(), "_DMarlquin", "Dispatch interface for Marlquin Control"};
        i.typeLib.events = {kEventsIid, "_DMarlquinEvents", "Event interface for Marlquin Control"};
        i.typeLib.coclassName = "Marlquin";
        i.typeLib.coclassHelp = "Marlquin Control";
        i.typeLib.members = pl::com::describeMembers<CMarlquinCtrl>();
        i.typeLib.eventMembers = {{kEventProgress, "Progress", pl::com::InvokeKind::Method}};
        i.clsid = kClsid;
        i.progId = kProgId;
        i.displayName = "Marlquin Control";
        i.propPageClsid = pl::com::guid("{8B1C4E24-3F6A-4D2B-9E51-7A0C2D4F6B11}");
        i.propPageProgId = "MARLQUIN.MarlquinPropPage.1";
        i.propPageName = "Marlquin Property Page";
        i.aboutCaption = "About Marlquin Control";
        i.aboutText = "Marlquin Control, Version 1.0";
        // The cast selects the IMarlquin base, so the IUnknown pointer handed out is the one
        // belonging to that interface.
        i.createControl = []() -> pl::com::IUnknown* { return static_cast<IMarlquin*>(new CMarlquinCtrl()); };
        return i;
    }();
    return info;
}

}  // namespace
}  // namespace pl::marlquin

// Stands at global scope, hence the qualified name; serverInfo is in an unnamed namespace and can
// be named only within this source file.
PL_COM_DEFINE_SERVER(pl::marlquin::serverInfo)
