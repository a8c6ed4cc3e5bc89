#pragma once

// The file explorer's decisions without widgets: the Linux namespace it shows, path helpers,
// the file list's rows and size texts, row selection, the collapse rule and the persisted
// properties. Paths use "/"; a hidden entry is one whose name starts with a dot.

#include <QLocale>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace pl::explorer {

// The place without a path that holds the root folder and the mounted volumes.
inline const QString kMyComputer = QStringLiteral("My Computer");
inline const QString kDesktopText = QStringLiteral("Desktop");
// Keys of folder rows start with this text; file rows are keyed by their full path.
inline const QString kFolderKeyPrefix = QStringLiteral("directoryTa4356");

// --- Namespace ----------------------------------------------------------------------------

// One folder of the tree. `path` is empty for places without one (My Computer).
struct NamespaceItem {
    QString text;
    QString path;
    enum class Kind { Desktop, Computer, Root, Volume, Home, Folder } kind = Kind::Folder;
    bool hasSubfolders = false;
};

// The virtual root: "Desktop", its path the desktop folder (the home folder when there is none).
NamespaceItem desktopItem();
// What the root holds, in this order: My Computer, the home folder, the desktop folder's folders.
std::vector<NamespaceItem> desktopChildren();
// What My Computer holds: the root folder, then each mounted volume on a device, by mount point.
std::vector<NamespaceItem> computerChildren();
// The sub-folders of a folder, hidden ones included, sorted by name as a file manager does.
std::vector<NamespaceItem> subfolders(const QString& path);
// True when the folder has at least one sub-folder (hidden ones count).
bool hasSubfolders(const QString& path);

// --- Path helpers -------------------------------------------------------------------------

// The parts of a path: cumulative ("/", "/music/", "/music/rock/") or each component alone
// ("", "music", "rock"). Blanks at both ends are dropped and a "/" is added when missing.
QStringList splitPathParts(const QString& path, bool cumulative);
// The text after the last "/" (the whole text when there is none).
QString fileNameOf(const QString& path);
// The extension of a file in its own case; "" for folders, ".", "..", files without a dot and
// entries whose kind cannot be read.
QString fileExtensionOf(const QString& path);
// The full path of a row: the folder, a "/" unless it ends with one, then the name.
QString joinPath(const QString& folder, const QString& name);
// True when `node`'s path lies on `last`'s path: its components are the first components of
// `last`'s ("/mus" does not lie on "/music/rock"). Empty paths lie on nothing.
bool liesOnPath(const QString& node, const QString& last);
// The text before the first NUL; the whole text when it has none.
QString textBeforeNull(const QString& text);

// --- File list ----------------------------------------------------------------------------

// Attribute masks the list fill takes from the properties.
struct ListMasks {
    bool showDir = false;       // folders are recorded by the file scan too (rows are the same)
    bool showFileHide = false;  // hidden audio files are listed
};

struct ListRow {
    QString key;   // kFolderKeyPrefix + name, or the file's full path
    QString text;  // the name
    QString extension;  // upper case; empty for folder rows
    QString size;  // "-" for folders, else sizeText
    bool folder = false;
};

// Whether the list shows files of this extension (any case): MP3, WAV, WMA, OGG.
bool isListedExtension(const QString& extension);
// "0.00 Ko" below 1 MiB, else "1.00 Mo"; two decimals, the locale's decimal separator, no
// digit grouping. Sizes of 2 GiB and more are shown as they are.
QString sizeText(uint64_t bytes, const QLocale& locale = QLocale());
// The rows for a folder: every sub-folder (hidden ones included) in name order, then the audio
// files in name order (hidden ones only with showFileHide). A folder that does not exist, or
// "My Computer", gives no rows. Entries whose kind cannot be read make no row.
std::vector<ListRow> listFolder(const QString& folder, const ListMasks& masks, const QLocale& locale = QLocale());
// The folder rows alone, as the public FindFilesAPI adds them.
std::vector<ListRow> folderRows(const QString& folder);

// --- Selection ----------------------------------------------------------------------------

// Row selection of the file list, by the rules of FUT_SelectFile: with a name, select the first
// row of that name (any case) and nothing else; else with `next`, move the first selected row
// on by one (the last wraps to the first; nothing selected selects the first). 1 when a row is
// selected, else 0.
int16_t selectFile(const QStringList& texts, std::vector<bool>& selected, const QString& name, bool next);

// --- Persisted properties -----------------------------------------------------------------

inline constexpr int32_t kButtonFaceColour = int32_t(0x8000000F);

struct Properties {
    int32_t arrierePlan = kButtonFaceColour;
    bool showImgDir = false, showImgVol = false, showImgFileHide = false, showImgFileSys = false;
    bool showDir = false, showVol = false, showFileHide = false, showFileSys = false;
    QString initRep = kMyComputer;

    ListMasks masks() const { return {showDir, showFileHide}; }
    bool operator==(const Properties&) const = default;
};

// The ten keys in the order they are read and written.
const std::vector<std::string>& propertyKeys();

}  // namespace pl::explorer
