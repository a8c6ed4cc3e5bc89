/*
 * Exposes an AAC encode job to hosts as an ActiveX-style control. Property and method calls arrive
 * through the dispatch table and pass straight to the instance's EncodeJob; progress travels back
 * as Conversion events, and a failed Convert as error info. A host sets both paths, calls
 * FaacInit, optionally FaacConfig, then Convert. The server description ties the identifiers and
 * names to the control class, and the closing macro hands it to the COM layer.
 */
#include "controls/Gorsemont/gorsemont.h"
#include "controls/Gorsemont/gorsemont_job.h"

namespace pl::gorsemont {

namespace {

pl::com::Module g_module;
// Declared ahead because the constructor needs it, while its definition needs the complete control
// class.
const pl::com::ServerInfo& serverInfo();

// Each instance drives its own job, so two instances encode two files at once.
class CGorsemontactiveXCtrl final : public pl::com::ControlBase<IGorsemont, CGorsemontactiveXCtrl> {
public:
    CGorsemontactiveXCtrl() : ControlBase(serverInfo()) {}

    std::string SourceFile() override { return job_.sourceFile(); }
    void setSourceFile(const std::string& path) override { job_.setSourceFile(path); }
    std::string DestFile() override { return job_.destFile(); }
    void setDestFile(const std::string& path) override { job_.setDestFile(path); }
    std::string FaacGetVersion() override { return faacGetVersion(); }
    void Convert() override {
        // Called inside convert on the host's own thread, once per encoded block, so capturing
        // this is enough: the callback does not outlive the call.
        job_.convert([this](int32_t read, int32_t total) { fire(kEventConversion, {read, total}); });
        // Convert has no result: a host learns of a failure, and why, through the error info.
        if (!job_.lastError().empty()) pl::com::setErrorInfo({job_.lastError(), job_.lastErrorOutOfSpace()});
    }
    int16_t FaacConfig(bool MidSide, bool UseLFE, int16_t OutputFormat, int16_t MpegVersion, int16_t AacObjectType,
                       int32_t Bandwith, int32_t Bitrate, bool UseTns, int32_t QuantQual) override {
        return job_.faacConfig(MidSide, UseLFE, OutputFormat, MpegVersion, AacObjectType, Bandwith, Bitrate,
                               UseTns, QuantQual);
    }
    // Convert holds its thread until the job ends, so a cancel has to come from another thread or
    // from code that Convert itself calls.
    void CancelConvert() override { job_.cancelConvert(); }
    // A result of 0 sets no error info here; the job keeps the reason, and a Convert that follows
    // directly reports it.
    int32_t FaacInit(int32_t SampleRate, int16_t NumChan) override { return job_.faacInit(SampleRate, NumChan); }

    static const pl::com::DispatchTable<CGorsemontactiveXCtrl>& dispatchTable() {
        using C = CGorsemontactiveXCtrl;
        // Built on the first call and shared by all instances, which is why the entries are member
        // pointers and not bound objects.
        static const pl::com::DispatchTable<C> table{
            pl::com::property(kDispSourceFile, "SourceFile", &C::SourceFile, &C::setSourceFile),
            pl::com::property(kDispDestFile, "DestFile", &C::DestFile, &C::setDestFile),
            pl::com::method(kDispFaacGetVersion, "FaacGetVersion", &C::FaacGetVersion),
            pl::com::method(kDispConvert, "Convert", &C::Convert),
            pl::com::method(kDispFaacConfig, "FaacConfig", &C::FaacConfig),
            pl::com::method(kDispCancelConvert, "CancelConvert", &C::CancelConvert),
            pl::com::method(kDispFaacInit, "FaacInit", &C::FaacInit),
        };
        return table;
    }

private:
    EncodeJob job_;
};

const pl::com::ServerInfo& serverInfo() {
    static const pl::com::ServerInfo info = pl::com::controlServerInfo<IGorsemont, CGorsemontactiveXCtrl>(g_module, {
        .libId = kLibId,
        .libName = "GORSEMONTACTIVEXLib",
        .libHelp = "GorsemontactiveX ActiveX Control module",
        .dispatchName = "_DGorsemontactiveX",
        .dispatchHelp = "Dispatch interface for GorsemontactiveX Control",
        .eventsIid = kEventsIid,
        .eventsName = "_DGorsemontactiveXEvents",
        .eventsHelp = "Event interface for GorsemontactiveX Control",
        .events = {{kEventConversion, "Conversion", pl::com::InvokeKind::Method}},
        .coclassName = "GorsemontactiveX",
        .coclassHelp = "GorsemontactiveX Control",
        .clsid = kClsid,
        .progId = kProgId,
        .displayName = "GorsemontactiveX Control",
        .propPageClsid = kPropPageClsid,
        .propPageProgId = "GORSEMONTACTIVEX.GorsemontactiveXPropPage.1",
        .propPageName = "GorsemontactiveX Property Page",
        .aboutCaption = "About GorsemontactiveX Control",
        .aboutText = "GorsemontactiveX Control, Version 1.0",
    });
    return info;
}

}  // namespace

}  // namespace pl::gorsemont

// Has to stay in this source file: serverInfo sits in an unnamed namespace and cannot be named
// from elsewhere.
PL_COM_DEFINE_SERVER(pl::gorsemont::serverInfo)
