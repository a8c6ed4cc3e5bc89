#pragma once

// The file explorer control: a folder tree, a splitter and the list of a folder's sub-folders
// and audio files. What hosts include to create, place and drive it.
//
// A host creates it by ProgID, places widget() in its window, calls Lancement once in its load
// step, then SetName with the two column titles, and handles DoubleClick (a file picked by a
// click or a double click). The control lives on the host's user-interface thread; its events
// are raised synchronously from inside the user's action.

#include <cstdint>
#include <string>

#include "platform/com/com.h"
#include "platform/com/property_bag.h"

class QWidget;

namespace pl::halverin {

inline const char* const kProgId = "Halverin.Explorer";
inline const pl::com::Guid kLibId = pl::com::guid("{CC7DA93B-A86D-49A2-8F30-0104CE8F1DFE}");
inline const pl::com::Guid kClsid = pl::com::guid("{108BD590-972F-4522-B436-01F29D3FF0BF}");
inline const pl::com::Guid kEventsIid = pl::com::guid("{A68E9B7B-956C-4332-B411-79AE95C3193B}");
// The node record class of the type library; the control makes no such objects for hosts.
inline const pl::com::Guid kTreeItemClsid = pl::com::guid("{0F8B624E-49E8-4597-A4A7-5348DCAADD32}");
inline const pl::com::Guid kTreeItemIid = pl::com::guid("{94947F54-6581-400C-9CDC-300F3AA28628}");

// Member numbers of _Explorer.
enum : pl::com::DispId {
    kDispSetName = 0x60030002,
    kDispRefreshApresExtract = 0x6003000A,
    kDispLancement = 0x60030010,
    kDispDeload = 0x60030015,
    kDispFutRefresh = 0x60030022,
    kDispFutSelectFile = 0x60030023,
    kDispFutSelectRep = 0x60030024,
    kDispGetFile = 0x60030025,
    kDispGetNbrFile = 0x60030026,
    kDispGetSelected = 0x60030027,
    kDispGetFullPath = 0x60030028,
    kDispIsSameNode = 0x60030029,
    kDispArrierePlan = 0x68030001,
    kDispCreateDirectoryL = 0x6003002D,
    kDispRecharge = 0x6003002E,
    kDispAfficheError = 0x6003002F,
    kDispInitRep = 0x68030000,
    kDispStripNulls = 0x60030030,
    kDispFindFilesApi = 0x60030031,
};

// __Explorer. Events 1 to 13 are declared for hosts and never raised.
enum : pl::com::DispId {
    kEventInitComplet = 14,  // at the end of every show
    kEventFinDrag = 15,      // (chemin) the folder something was dropped on
    kEventDoubleClick = 16,  // (chemin) the full path of the file row picked
};

// _Explorer. Paths are UTF-8 and use "/". A tree node is named by its position in the tree,
// counted from 1 in display order over every node made so far (the frame passes no objects).
struct IExplorer : pl::com::IControl {
    static const pl::com::Guid& iid() {
        static const pl::com::Guid g = pl::com::guid("{4AE6E65A-3618-4B5B-82A3-DE79522A16B2}");
        return g;
    }
    // The visible part, a Qt widget the host places in its window (call from the GUI thread,
    // with a QApplication running). It belongs to the control.
    virtual QWidget* widget() = 0;

    // Persisted properties, for the container.
    virtual void initProperties() = 0;
    [[nodiscard]] virtual pl::com::HRESULT readProperties(const pl::com::PropertyBag& bag) = 0;
    virtual void writeProperties(pl::com::PropertyBag& bag) = 0;

    virtual void SetName(std::string& tr1, std::string& tr2) = 0;
    virtual void RefreshApresExtract() = 0;
    virtual void Lancement() = 0;
    virtual void Deload() = 0;
    virtual void FUT_Refresh() = 0;
    virtual int16_t FUT_SelectFile(const std::string& file, bool next) = 0;
    virtual void FUT_SelectRep(const std::string& path) = 0;
    virtual std::string GetFile(int16_t index) = 0;
    virtual int16_t GetNbrFile() = 0;
    virtual bool GetSelected(double& index) = 0;
    virtual std::string GetFullPath() = 0;
    virtual bool IsSameNode(int32_t& node, int32_t& previous) = 0;
    virtual int32_t getArrierePlan() = 0;
    virtual void putArrierePlan(int32_t colour) = 0;
    // Makes the folder `name` (one path component) in the current folder and lists it.
    virtual void CreateDirectoryL(const std::string& name) = 0;
    virtual void Recharge(std::string& path) = 0;
    virtual void AfficheError() = 0;
    virtual std::string getInitRep() = 0;
    virtual void putInitRep(const std::string& path) = 0;
    virtual std::string StripNulls(std::string& text) = 0;
    virtual void FindFilesAPI(std::string& path, std::string& search, int16_t& fileCount, int16_t& dirCount) = 0;
};

}  // namespace pl::halverin
