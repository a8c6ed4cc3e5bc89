// A stand-in for the AAC encoder control, registered under its ProgID with its typed interface,
// so the road's answers to a refused FaacInit or FaacConfig can be tried. PL_FAKE_AAC_INIT and
// PL_FAKE_AAC_CONFIG give the two answers (default 2048 and 1); Convert writes bytes that are
// no AAC stream, so an encode the road should not have started shows as an unverified output.
#include <cstdlib>
#include <fstream>
#include <string>

#include "controls/Gorsemont/gorsemont.h"

namespace {

using pl::gorsemont::IGorsemont;

pl::com::Module g_module;
// Kept per module, not per control: a path set through one instance is seen by the others and
// stays until it is set again.
std::string g_source, g_dest;

// The variable is read at each call, so a changed environment counts from the next call on. The
// fallback serves only when the variable is unset; an empty or non-numeric value gives 0 through
// atoi.
int32_t answer(const char* name, int32_t fallback) {
    const char* v = std::getenv(name);
    return v ? int32_t(std::atoi(v)) : fallback;
}

// Declared ahead because the constructor below needs it, while its definition needs the complete
// control class.
const pl::com::ServerInfo& serverInfo();

class CFakeGorsemontCtrl final : public pl::com::ControlBase<IGorsemont, CFakeGorsemontCtrl> {
public:
    CFakeGorsemontCtrl() : ControlBase(serverInfo()) {}

    std::string SourceFile() override { return g_source; }
    void setSourceFile(const std::string& path) override { g_source = path; }
    std::string DestFile() override { return g_dest; }
    void setDestFile(const std::string& path) override { g_dest = path; }
    std::string FaacGetVersion() override { return "stand-in"; }
    // Needs setDestFile first: with no path the open fails and nothing is written. An existing
    // file is replaced, and the temporary stream closes it before the call returns. Neither the
    // source nor the answers of FaacInit and FaacConfig are looked at.
    void Convert() override { std::ofstream(g_dest, std::ios::binary) << "not an AAC stream"; }
    // The answer is narrowed to 16 bits, so a value meant to arrive unchanged must lie within
    // -32768 to 32767.
    int16_t FaacConfig(bool, bool, int16_t, int16_t, int16_t, int32_t, int32_t, bool, int32_t) override {
        return int16_t(answer("PL_FAKE_AAC_CONFIG", 1));
    }
    // Nothing to stop: Convert does its single short write before it returns.
    void CancelConvert() override {}
    int32_t FaacInit(int32_t, int16_t) override { return answer("PL_FAKE_AAC_INIT", 2048); }

    // The ids come from the control's header, so they stay in step with the typed interface; the
    // names are spelled out here.
    static const pl::com::DispatchTable<CFakeGorsemontCtrl>& dispatchTable() {
        using C = CFakeGorsemontCtrl;
        static const pl::com::DispatchTable<C> table{
            pl::com::property(pl::gorsemont::kDispSourceFile, "SourceFile", &C::SourceFile, &C::setSourceFile),
            pl::com::property(pl::gorsemont::kDispDestFile, "DestFile", &C::DestFile, &C::setDestFile),
            pl::com::method(pl::gorsemont::kDispFaacGetVersion, "FaacGetVersion", &C::FaacGetVersion),
            pl::com::method(pl::gorsemont::kDispConvert, "Convert", &C::Convert),
            pl::com::method(pl::gorsemont::kDispFaacConfig, "FaacConfig", &C::FaacConfig),
            pl::com::method(pl::gorsemont::kDispCancelConvert, "CancelConvert", &C::CancelConvert),
            pl::com::method(pl::gorsemont::kDispFaacInit, "FaacInit", &C::FaacInit),
        };
        return table;
    }
};

// Built once, on the first call. The ProgID and the events id come from the control's header,
// while the library and class ids are set here. Designated initializers must follow the order in
// which the struct declares its fields, so a new entry has to go in its declared place.
const pl::com::ServerInfo& serverInfo() {
    static const pl::com::ServerInfo info =
        pl::com::controlServerInfo<IGorsemont, CFakeGorsemontCtrl>(g_module, {
            .libId = pl::com::guid("{5C2E7A10-4B1D-4E8F-9C3A-2D6F8B1E0A41}"),
            .libName = "FakeGorsemontLib",
            .libHelp = "Stand-in AAC encoder for tests",
            .dispatchName = "_DGorsemontactiveX",
            .dispatchHelp = "Dispatch interface",
            .eventsIid = pl::gorsemont::kEventsIid,
            .eventsName = "_DGorsemontactiveXEvents",
            .eventsHelp = "Event interface",
            .events = {{pl::gorsemont::kEventConversion, "Conversion", pl::com::InvokeKind::Method}},
            .coclassName = "GorsemontactiveX",
            .coclassHelp = "GorsemontactiveX Control",
            .clsid = pl::com::guid("{5C2E7A11-4B1D-4E8F-9C3A-2D6F8B1E0A41}"),
            .progId = pl::gorsemont::kProgId,
            .displayName = "GorsemontactiveX Control",
            .propPageClsid = pl::com::guid("{5C2E7A12-4B1D-4E8F-9C3A-2D6F8B1E0A41}"),
            .propPageProgId = "GORSEMONTACTIVEX.GorsemontactiveXPropPage.1",
            .propPageName = "GorsemontactiveX Property Page",
            .aboutCaption = "About GorsemontactiveX Control",
            .aboutText = "GorsemontactiveX Control (test stand-in)",
        });
    return info;
}

}  // namespace

PL_COM_DEFINE_SERVER(serverInfo)
