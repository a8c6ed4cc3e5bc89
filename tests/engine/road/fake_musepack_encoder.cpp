// A stand-in for the Musepack encoder control, registered under its ProgID so the road's
// dispatch-by-name calls, events and cancel are exercised as with the real one. It "encodes" by
// copying a small real Musepack file (so tags can be written into the output) while firing
// Progression(total, done) per 1152-sample frame, and stops early after cancel, answering 1.
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/com/com.h"

namespace {

// Shared by the controls of this module: cancel() sets it and encodeFile clears it.
uint8_t g_cancel = 0;
int32_t g_quality = 0;
pl::com::Module g_module;

const pl::com::Guid kClsid = pl::com::guid("{0B0E9D55-2F3C-4F7E-9A51-3C7D1E2A4B60}");
const pl::com::Guid kEventsIid = pl::com::guid("{0B0E9D57-2F3C-4F7E-9A51-3C7D1E2A4B60}");

struct IFakeOstrafen : pl::com::IControl {
    // A local static, so the id is ready whichever caller asks first.
    static const pl::com::Guid& iid() {
        static const pl::com::Guid g = pl::com::guid("{0B0E9D56-2F3C-4F7E-9A51-3C7D1E2A4B60}");
        return g;
    }
    virtual int32_t encodeFile(const std::string& in, const std::string& out) = 0;
    virtual void setQuality(int32_t q) = 0;
    virtual void cancel() = 0;
};

const pl::com::ServerInfo& serverInfo();

class CFakeOstrafenCtrl final : public pl::com::ControlBase<IFakeOstrafen, CFakeOstrafenCtrl> {
public:
    CFakeOstrafenCtrl() : ControlBase(serverInfo()) {}

    int32_t encodeFile(const std::string& in, const std::string& out) override {
        // Clears what an earlier cancel left behind; a cancel made before the encode starts
        // therefore has no effect.
        g_cancel = 0;
        std::error_code ec;
        const auto size = std::filesystem::file_size(in, ec);
        // On failure file_size returns the largest possible value, which would pass the size test,
        // so ec has to be tested as well.
        if (ec || size <= 44) return 0;
        const char* sample = std::getenv("PL_FAKE_MPC_SOURCE");
        // The whole output is in place before the first event, so a cancelled encode leaves a
        // complete copy too. An unset variable or a failed copy answers 0 with no event fired.
        if (!sample || !std::filesystem::copy_file(sample, out, std::filesystem::copy_options::overwrite_existing, ec))
            return 0;
        // Leaves out the first 44 bytes and counts the rest in units of 4: an input of 176444
        // bytes gives 44100. One of 45 to 47 bytes gives 0, which skips the loop and fires only
        // the closing event.
        const auto total = static_cast<int32_t>((size - 44) / 4);
        int32_t done = 0;
        // Steps of 23040 units: a total of 44100 reports 23040, then 44100. The flag is read again
        // before each step, so a cancel() during the first event ends the loop there.
        while (done < total && g_cancel == 0) {
            done = std::min(total, done + 1152 * 20);
            fire(2, {total, done});
        }
        // The full count is reported once more after an uncancelled loop, so 44100 units make
        // three events. After a cancel this one is left out, though the answer is 1 either way.
        if (g_cancel == 0) fire(2, {total, total});
        return 1;
    }
    void setQuality(int32_t q) override { g_quality = q; }
    void cancel() override { g_cancel = 1; }

    static const pl::com::DispatchTable<CFakeOstrafenCtrl>& dispatchTable() {
        static const pl::com::DispatchTable<CFakeOstrafenCtrl> table{
            pl::com::method(1, "encodeFile", &CFakeOstrafenCtrl::encodeFile),
            pl::com::method(2, "setQuality", &CFakeOstrafenCtrl::setQuality),
            pl::com::method(3, "cancel", &CFakeOstrafenCtrl::cancel),
        };
        return table;
    }
};

const pl::com::ServerInfo& serverInfo() {
    static const pl::com::ServerInfo info = [] {
        pl::com::ServerInfo i;
        i.module = &g_module;
        i.typeLib.libId = pl::com::guid("{0B0E9D58-2F3C-4F7E-9A51-3C7D1E2A4B60}");
        i.typeLib.name = "FakeOstrafenLib";
        i.typeLib.help = "Stand-in Musepack encoder for tests";
        i.typeLib.dispatch = {IFakeOstrafen::iid(), "_DOstrafen", "Dispatch interface"};
        i.typeLib.events = {kEventsIid, "_DOstrafenEvents", "Event interface"};
        i.typeLib.coclassName = "Ostrafen";
        i.typeLib.coclassHelp = "Ostrafen Control";
        i.typeLib.members = pl::com::describeMembers<CFakeOstrafenCtrl>();
        // The id must be the one encodeFile passes to fire.
        i.typeLib.eventMembers = {{2, "Progression", pl::com::InvokeKind::Method}};
        i.clsid = kClsid;
        i.progId = "OSTRAFEN.OstrafenCtrl.1";
        i.displayName = "Ostrafen Control";
        i.propPageClsid = pl::com::guid("{0B0E9D59-2F3C-4F7E-9A51-3C7D1E2A4B60}");
        i.propPageProgId = "OSTRAFEN.OstrafenPropPage.1";
        i.propPageName = "Ostrafen Property Page";
        i.aboutCaption = "About Ostrafen Control";
        i.aboutText = "Ostrafen Control (test stand-in)";
        // The caller takes over the new object; nothing here keeps a pointer to it. The cast
        // settles that its IUnknown is the one reached through IFakeOstrafen.
        i.createControl = []() -> pl::com::IUnknown* { return static_cast<IFakeOstrafen*>(new CFakeOstrafenCtrl()); };
        return i;
    }();
    return info;
}

}  // namespace

PL_COM_DEFINE_SERVER(serverInfo)
