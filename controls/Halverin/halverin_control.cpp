// The file explorer control on the frame: identities, the member table and the events, over
// the widget that does the work (explorer_view.h).

#include "controls/Halverin/explorer_view.h"
#include "controls/Halverin/halverin.h"

#include <QApplication>
#include <QPointer>

#include <cmath>

namespace pl::halverin {

namespace {

using pl::com::Variant;

// One module object for this control library, handed to controlServerInfo when serverInfo() first
// runs.
pl::com::Module g_module;

// Declared ahead because the constructor of CExplorer calls it, while its definition names
// CExplorer as a template argument and so has to follow the class.
const pl::com::ServerInfo& serverInfo();

// Hosts pass std::string and the widget takes QString; this pair converts at the boundary,
// treating the bytes as UTF-8.
QString q(const std::string& s) { return QString::fromStdString(s); }
std::string s(const QString& q) { return q.toStdString(); }

// Adapts the host's calls to an ExplorerView. Members that use the view test view_ first, because
// it is null when the control was made without a QApplication and again once the widget has been
// destroyed. Getters then answer with a fixed fallback such as 0, false or an empty string.
class CExplorer final : public pl::com::ControlBase<IExplorer, CExplorer> {
public:
    CExplorer() : ControlBase(serverInfo()) {
        // Without a running application there is nothing to show; the members then do nothing.
        if (qobject_cast<QApplication*>(QCoreApplication::instance())) {
            // The cast above does more than a null test: a QCoreApplication or QGuiApplication
            // that is no QApplication cannot carry widgets, so no view is made for it either.
            view_ = new explorer::ExplorerView;
            // The callbacks capture this, so the view must not outlive the control. Paths are
            // converted to std::string before they go out as event arguments.
            view_->onDoubleClick = [this](const QString& path) { fire(kEventDoubleClick, {Variant(s(path))}); };
            view_->onFinDrag = [this](const QString& folder) { fire(kEventFinDrag, {Variant(s(folder))}); };
            view_->onInitComplet = [this] { fire(kEventInitComplet, {}); };
        }
    }
    // QPointer turns null if something else, such as a parent widget, deleted the view first,
    // which prevents a second delete here. The deload() call may be a repeat, since the host can
    // have called Deload already.
    ~CExplorer() override {
        if (view_) {
            view_->deload();
            delete view_.data();
        }
    }

    QWidget* widget() override { return view_; }

    void initProperties() override {
        if (view_) view_->initProperties();
    }
    // Key 0 is arrierePlan, keys 1 to 8 are the flags and key 9 is initRep. The first value that
    // fails to convert stops the reading, and its HRESULT is returned. If key 3 fails,
    // arrierePlan, showImgDir and showImgVol are taken from the bag, while the settings after key
    // 3 keep the view's current values, because p starts as a copy of those.
    pl::com::HRESULT readProperties(const pl::com::PropertyBag& bag) override {
        if (!view_) return pl::com::kFail;
        explorer::Properties p = view_->properties();
        const explorer::Properties d;
        const auto& k = explorer::propertyKeys();
        // Flag i belongs to key i + 1, so this array, the defaults below and the array in
        // writeProperties must keep one order; a swap would load one setting into another.
        bool* flags[] = {&p.showImgDir, &p.showImgVol, &p.showImgFileHide, &p.showImgFileSys,
                         &p.showDir,    &p.showVol,    &p.showFileHide,    &p.showFileSys};
        const bool defaults[] = {d.showImgDir, d.showImgVol, d.showImgFileHide, d.showImgFileSys,
                                 d.showDir,    d.showVol,    d.showFileHide,    d.showFileSys};
        std::string initRep;
        pl::com::HRESULT hr = bag.read(k[0], Variant(d.arrierePlan)).get(p.arrierePlan);
        for (int i = 0; i < 8 && pl::com::succeeded(hr); ++i) hr = bag.read(k[std::size_t(i + 1)], Variant(defaults[i])).get(*flags[i]);
        if (pl::com::succeeded(hr)) hr = bag.read(k[9], Variant(s(d.initRep))).get(initRep);
        if (pl::com::succeeded(hr)) p.initRep = q(initRep);
        // What was read before a value that does not convert is kept.
        view_->readProperties(p);
        return hr;
    }
    // Saves under the same ten keys, in the same order, that readProperties uses. Without a view
    // the bag is left untouched.
    void writeProperties(pl::com::PropertyBag& bag) override {
        if (!view_) return;
        const explorer::Properties& p = view_->properties();
        const explorer::Properties d;
        const auto& k = explorer::propertyKeys();
        bag.write(k[0], Variant(p.arrierePlan), Variant(d.arrierePlan));
        const bool flags[] = {p.showImgDir, p.showImgVol, p.showImgFileHide, p.showImgFileSys,
                              p.showDir,    p.showVol,    p.showFileHide,    p.showFileSys};
        for (int i = 0; i < 8; ++i) bag.write(k[std::size_t(i + 1)], Variant(flags[i]), Variant(false));
        bag.write(k[9], Variant(s(p.initRep)), Variant(s(d.initRep)));
    }

    void SetName(std::string& tr1, std::string& tr2) override {
        if (view_) view_->setName(q(tr1), q(tr2));
    }
    void RefreshApresExtract() override {
        if (view_) view_->refreshApresExtract();
    }
    void Lancement() override {
        if (view_) view_->lancement();
    }
    void Deload() override {
        if (view_) view_->deload();
    }
    void FUT_Refresh() override {
        if (view_) view_->futRefresh();
    }
    int16_t FUT_SelectFile(const std::string& file, bool next) override {
        return view_ ? view_->futSelectFile(q(file), next) : 0;
    }
    // The optional arguments of FUT_SelectFile: none, the name alone, or both.
    int16_t selectNext() { return FUT_SelectFile(std::string(), true); }
    // Leaving out `next` means true, here as in selectNext.
    int16_t selectName(const std::string& file) { return FUT_SelectFile(file, true); }
    void FUT_SelectRep(const std::string& path) override {
        if (view_) view_->futSelectRep(q(path));
    }
    std::string GetFile(int16_t index) override { return view_ ? s(view_->getFile(index)) : std::string(); }
    int16_t GetNbrFile() override { return view_ ? view_->getNbrFile() : 0; }
    // The range test is phrased so that NaN fails it too, and it keeps the cast to int defined.
    // The index is then rounded, not truncated, with halves going to the even number in the
    // default rounding mode: 2.5 asks for 2 and 3.5 asks for 4.
    bool GetSelected(double& index) override {
        if (!view_ || !(index >= -2147483648.0 && index <= 2147483647.0)) return false;
        return view_->getSelected(int(std::nearbyint(index)));
    }
    std::string GetFullPath() override { return view_ ? s(view_->getFullPath()) : std::string(); }
    bool IsSameNode(int32_t& node, int32_t& previous) override { return view_ && view_->isSameNode(node, previous); }
    // Without a view this answers kButtonFaceColour, whatever colour was put before.
    int32_t getArrierePlan() override { return view_ ? view_->arrierePlan() : explorer::kButtonFaceColour; }
    void putArrierePlan(int32_t colour) override {
        if (view_) view_->setArrierePlan(colour);
    }
    // The view's result is discarded because this member has no return value to carry it.
    void CreateDirectoryL(const std::string& name) override {
        if (view_) (void)view_->createDirectoryL(q(name));
    }
    void Recharge(std::string& path) override {
        if (view_) view_->recharge(q(path));
    }
    void AfficheError() override {
        if (view_) view_->afficheError();
    }
    std::string getInitRep() override { return view_ ? s(view_->initRep()) : std::string(); }
    void putInitRep(const std::string& path) override {
        if (view_) view_->setInitRep(q(path));
    }
    // Cuts the host's own string at its first NUL and returns the same text: five characters "ab",
    // NUL, "cd" become "ab" in both places. Text without a NUL comes back whole, and no view is
    // needed.
    std::string StripNulls(std::string& text) override {
        const auto nul = text.find('\0');
        if (nul != std::string::npos) text.resize(nul);
        return text;
    }
    // Adds the closing slash to the caller's own string, with or without a view: "/home" becomes
    // "/home/", "/home/" stays, and an empty path becomes "/". The search text and both counts are
    // left as they came in.
    void FindFilesAPI(std::string& path, std::string& search, int16_t& fileCount, int16_t& dirCount) override {
        (void)search, (void)fileCount, (void)dirCount;
        if (path.empty() || path.back() != '/') path += '/';
        if (view_) view_->findFilesApi(q(path));
    }

    static const pl::com::DispatchTable<CExplorer>& dispatchTable() {
        using C = CExplorer;
        using pl::com::method;
        using pl::com::property;
        // Built on the first call and shared by all instances. FUT_SelectFile stands here three
        // times under one number, with handlers taking two, one and no arguments, to cover a
        // host's optional arguments.
        static const pl::com::DispatchTable<C> table{
            method(kDispSetName, "SetName", &C::SetName),
            method(kDispRefreshApresExtract, "RefreshApresExtract", &C::RefreshApresExtract),
            method(kDispLancement, "Lancement", &C::Lancement),
            method(kDispDeload, "Deload", &C::Deload),
            method(kDispFutRefresh, "FUT_Refresh", &C::FUT_Refresh),
            method(kDispFutSelectFile, "FUT_SelectFile", &C::FUT_SelectFile),
            method(kDispFutSelectFile, "FUT_SelectFile", &C::selectName),
            method(kDispFutSelectFile, "FUT_SelectFile", &C::selectNext),
            method(kDispFutSelectRep, "FUT_SelectRep", &C::FUT_SelectRep),
            method(kDispGetFile, "GetFile", &C::GetFile),
            method(kDispGetNbrFile, "GetNbrFile", &C::GetNbrFile),
            method(kDispGetSelected, "GetSelected", &C::GetSelected),
            method(kDispGetFullPath, "GetFullPath", &C::GetFullPath),
            method(kDispIsSameNode, "IsSameNode", &C::IsSameNode),
            property(kDispArrierePlan, "ArrierePlan", &C::getArrierePlan, &C::putArrierePlan),
            method(kDispCreateDirectoryL, "CreateDirectoryL", &C::CreateDirectoryL),
            method(kDispRecharge, "Recharge", &C::Recharge),
            method(kDispAfficheError, "AfficheError", &C::AfficheError),
            property(kDispInitRep, "InitRep", &C::getInitRep, &C::putInitRep),
            method(kDispStripNulls, "StripNulls", &C::StripNulls),
            method(kDispFindFilesApi, "FindFilesAPI", &C::FindFilesAPI),
        };
        return table;
    }

private:
    // Owned, although QPointer never deletes what it points to, so the destructor has to.
    QPointer<explorer::ExplorerView> view_;
};

// An event's number is its place in this list counted from 1, so EventInitComplet is 14, FinDrag
// 15 and DoubleClick 16. Reordering renumbers events for hosts, and the constants passed to fire()
// have to agree with these positions. The loop bound repeats the array's length, so a new name
// needs both changed.
std::vector<pl::com::MemberInfo> eventMembers() {
    const char* names[] = {"EventListFileDblClick",     "EventListFileClick",     "EventListFileOLEDragDrop",
                           "EventListFileGotFocus",     "EventListFileLostFocus", "EventTreeViewRepNodeClick",
                           "EventTreeViewRepClick",     "EventTreeViewRepDblClick", "EventTreeViewRepOLEDragDrop",
                           "EventTreeViewRepExpand",    "EventTreeViewRepCollapse", "EventTreeViewGotFocus",
                           "EventTreeViewLostFocus",    "EventInitComplet",       "FinDrag",
                           "DoubleClick"};
    std::vector<pl::com::MemberInfo> out;
    for (int i = 0; i < 16; ++i) out.push_back({i + 1, names[i], pl::com::InvokeKind::Method});
    return out;
}

// The description is built once, on the first call, and later calls return the same object; C++
// makes the initialisation of such a local static thread-safe.
const pl::com::ServerInfo& serverInfo() {
    static const pl::com::ServerInfo info = [] {
        pl::com::ServerInfo i = pl::com::controlServerInfo<IExplorer, CExplorer>(g_module, {
            .libId = kLibId,
            .libName = "Halverin",
            .libHelp = "Halverin",
            .dispatchName = "_Explorer",
            .dispatchHelp = "",
            .eventsIid = kEventsIid,
            .eventsName = "__Explorer",
            .eventsHelp = "",
            .events = eventMembers(),
            .coclassName = "Explorer",
            .coclassHelp = "",
            .clsid = kClsid,
            .progId = kProgId,
            .displayName = "Explorer",
            .propPageClsid = {},
            .propPageProgId = "",
            .propPageName = "",
            .aboutCaption = "About Halverin",
            .aboutText = "Halverin, Version 1.0",
        });
        return i;
    }();
    return info;
}

}  // namespace

}  // namespace pl::halverin

// Has to stay in this file, since serverInfo has internal linkage; the unnamed namespace still
// lets it be named through pl::halverin.
PL_COM_DEFINE_SERVER(pl::halverin::serverInfo)
